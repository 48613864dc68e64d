#pragma once

#include <filesystem>

#include "pets/pet_pack.h"

namespace tuffle::pets {

// A pack's files in a folder on disk. Names are followed component by
// component without following any link (a link anywhere below the folder
// reads as "不是普通文件"), so nothing outside the folder is ever read, even
// when the folder changes under the reader.
class FolderFiles final : public PackFiles {
public:
    explicit FolderFiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    Result<std::vector<std::uint8_t>> read(std::string_view name,
                                           std::uint64_t maxBytes) const override;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

}  // namespace tuffle::pets
