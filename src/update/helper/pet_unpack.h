#pragma once

#include <ostream>
#include <span>
#include <string>

namespace tuffle::update {

// The helper's request `unpack-pet ARCHIVE FOLDER`: unpacks a pet pack's
// archive (zip, or gzip-compressed tar) into FOLDER, an empty folder, with
// the safety rules of updates (archive_extractor.h) and none of their
// allowances: every path is kept whole below FOLDER, links and special files
// are refused, the archive may hold at most 32 MiB and unpack to at most
// 64 MiB. The pet's process never loads libarchive, so this runs here.
//
// Answers one line: {"value": null} once unpacked, or {"error": "<text>"}
// with a Chinese text the settings window shows as it stands, naming the
// refused entry ("压缩包中的 “../a.png” 指向文件夹之外").
void unpackPetArchive(std::span<const std::string> arguments, std::ostream& out);

}  // namespace tuffle::update
