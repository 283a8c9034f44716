#pragma once

// One download's life, the same on every backend: its name is made safe, its
// bytes go to a temporary file of its own in the platform's download folder, and
// only a download that completed reaches its final, free name; a failed or
// cancelled one leaves nothing behind. The backend translates its engine's
// download object to and from this: it reports what the engine did and
// carries out what this asks of the engine and of the notice it shows.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell::detail::downloads {

// The file work, which blocks (run by `in_worker` only): the backend's own
// (backend/folders.hpp for the folder, backend/download_files.hpp on POSIX).
struct DownloadFiles {
  std::expected<std::string, std::string> (*download_folder)();
  std::expected<std::string, std::string> (*reserve_temporary)(const std::string& folder);
  std::expected<std::string, std::string> (*move_into_place)(const std::string& temporary,
                                                             const std::string& folder,
                                                             const std::string& name);
  void (*discard_temporary)(const std::string& temporary);
};

struct DownloadHooks {
  DownloadFiles files;
  // Runs `work` off the main thread (it blocks on the file system), then
  // `then` on the main thread.
  std::function<void(std::function<void()> work, std::function<void()> then)> in_worker;
  // The engine: write the bytes to `path` (an empty file made for this
  // download alone, so overwriting it is allowed); stop the download.
  std::function<void(const std::string& path)> set_destination;
  std::function<void()> cancel;
  // The notice: how far it got (`fraction` -1 when the size is unknown); where
  // it was saved; that it failed, and whether by the user's own cancel.
  std::function<void(double fraction, std::uint64_t bytes)> progress;
  std::function<void(const std::string& path)> saved;
  std::function<void(const std::string& name, bool by_user)> failed;
  // Files the engine may leave beside the destination, by suffix, removed
  // with it (WebKit's ".wkdownload").
  std::vector<std::string> partial_suffixes;
};

class Download : public std::enable_shared_from_this<Download> {
 public:
  explicit Download(DownloadHooks hooks) : hooks_(std::move(hooks)) {}

  // The engine asks where the download goes (it waits meanwhile): the safe
  // name it will have, for the notice.
  std::string destination_asked(const std::string& suggested);
  void received(double fraction, std::uint64_t bytes);
  // The engine stopped it; `cancelled` when the engine says it was cancelled
  // (by the user, or by us when the folder was not available).
  void failed(bool cancelled);
  // The engine has all the bytes (also said after a failure: then ignored).
  void finished();

 private:
  void discard() const;

  DownloadHooks hooks_;
  std::string name_;       // the sanitised suggestion
  std::string folder_;     // where it goes, once known
  std::string temporary_;  // its bytes, until moved into place
  std::string failure_;    // why we stopped it, when we did
  bool ended_ = false;     // failed or cancelled
};

}  // namespace shell::detail::downloads
