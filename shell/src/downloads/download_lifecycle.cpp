/*
 * Carries one download from the engine's question about its destination to a saved file or a clean
 * removal. File work goes through the in_worker hook, and its follow-up continues the state change
 * with what the work left in a shared result. The follow-ups hold a shared_ptr to the Download, so
 * the object must already be owned by one.
 */
#include "downloads/download_lifecycle.hpp"

#include <cstdio>
#include <expected>
#include <utility>

#include "downloads/download_name.hpp"

namespace shell::detail::downloads {
namespace {

struct Reserved {
  std::string folder;
  std::string temporary;
};

// The folder and a temporary file in it. Blocks: a worker's job.
std::expected<Reserved, std::string> reserve(const DownloadFiles& files) {
  auto folder = files.download_folder();
  if (!folder) return std::unexpected(folder.error());
  auto temporary = files.reserve_temporary(*folder);
  if (!temporary) return std::unexpected(temporary.error());
  return Reserved{*folder, *temporary};
}

void warn(const std::string& name, const std::string& why) {
  std::fprintf(stderr, "download of %s: %s\n", name.c_str(), why.c_str());
}

}  // namespace

std::string Download::destination_asked(const std::string& suggested) {
  name_ = sanitize_file_name(suggested);
  // Shared by both lambdas, which can outlive this call; it holds an error until the work replaces
  // it.
  auto result = std::make_shared<std::expected<Reserved, std::string>>(std::unexpected(""));
  hooks_.in_worker([result, files = hooks_.files] { *result = reserve(files); },
                   [self = shared_from_this(), result] {
                     if (!*result) {
                       self->failure_ = result->error();
                       self->hooks_.cancel();
                       return;
                     }
                     self->folder_ = (*result)->folder;
                     self->temporary_ = (*result)->temporary;
                     // The download may have failed while the worker was reserving. Then failed()
                     // saw an empty temporary_ and removed nothing, so the new file is removed
                     // here.
                     if (self->ended_) return self->discard();
                     self->hooks_.set_destination(self->temporary_);
                   });
  return name_;
}

void Download::received(double fraction, std::uint64_t bytes) { hooks_.progress(fraction, bytes); }

void Download::failed(bool cancelled) {
  ended_ = true;
  // A cancel we asked for ourselves has failure_ set first, so it isn't put down to the user.
  const bool by_user = cancelled && failure_.empty();
  if (!failure_.empty()) warn(name_, failure_);
  discard();
  hooks_.failed(name_, by_user);
}

void Download::finished() {
  if (ended_ || temporary_.empty()) return;
  auto placed = std::make_shared<std::expected<std::string, std::string>>(std::unexpected(""));
  hooks_.in_worker([placed, files = hooks_.files, temporary = temporary_, folder = folder_,
                    name = name_] { *placed = files.move_into_place(temporary, folder, name); },
                   [self = shared_from_this(), placed] {
                     if (*placed) return self->hooks_.saved(**placed);
                     warn(self->name_, placed->error());
                     self->discard();
                     self->hooks_.failed(self->name_, false);
                   });
}

void Download::discard() const {
  if (temporary_.empty()) return;
  std::vector<std::string> files{temporary_};
  for (const auto& suffix : hooks_.partial_suffixes) files.push_back(temporary_ + suffix);
  hooks_.in_worker(
      [discard = hooks_.files.discard_temporary, files = std::move(files)] {
        // Backwards, so the temporary file goes last, after the partial files named from it.
        for (auto it = files.rbegin(); it != files.rend(); ++it) discard(*it);
      },
      [] {});
}

}  // namespace shell::detail::downloads
