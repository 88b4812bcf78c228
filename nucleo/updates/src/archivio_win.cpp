// Windows: updates come as an installer package run by the system's installer, never as an
// archive unpacked by the shell, so the build carries no archive reader and every archive is
// refused as unreadable (the per-user install of versioni/ and `corrente` does not exist there:
// trova_installazione finds none, and nothing reaches this).
#include "tarno/updates/archivio.hpp"

namespace tarno::updates {

std::expected<void, VoceRifiutata> spacchetta(const std::filesystem::path&,
                                              const std::filesystem::path&, const LimitiArchivio&,
                                              Forma, std::string_view) {
  return std::unexpected(VoceRifiutata{ErroreArchivio::Lettura, {}});
}

}  // namespace tarno::updates
