#include "shell/gtk/downloads/downloads.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "common/diagnostics.hpp"
#include "shell/downloads/download_policy.hpp"
#include "shell/gtk/downloads/download_progress.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/gtk/web/rendering_environment.hpp"

namespace quorbit::shell::gtk {
namespace {

// A download that ends sooner shows no progress panel: it would only flash.
constexpr guint progress_delay_ms = 1000;
constexpr int max_numbered_names = 10000;

std::string download_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder != nullptr) {
    return folder;
  }
  GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

// A data: URI carries the whole file: the log gets its start only.
std::string shortened(std::string text) {
  if (text.size() > 200) {
    text = text.substr(0, 200) + "...";
  }
  return text;
}

std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return shortened(uri != nullptr ? uri : "");
}

// Why the download folder cannot take a file, or nothing when it can. A folder that cannot be
// used is the user's to fix, so it is told like any other failed download, not in a log alone.
std::optional<std::string> unusable_folder(const std::string& folder) {
  GStatBuf status{};
  if (g_lstat(folder.c_str(), &status) == 0) {
    if (g_stat(folder.c_str(), &status) != 0) {
      return "is a link to nothing";
    }
    if (!S_ISDIR(status.st_mode)) {
      return "is not a folder";
    }
  } else if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    return fmt::format("cannot be made: {}", g_strerror(errno));
  }
  if (g_access(folder.c_str(), W_OK) != 0) {
    return fmt::format("cannot be written to: {}", g_strerror(errno));
  }
  return std::nullopt;
}

// A link counts as taken even when it points nowhere: WebKit would fail to create the file
// through it and then remove the user's link with the partial file.
bool name_taken(const char* path) {
  GStatBuf status{};
  return g_lstat(path, &status) == 0 || errno != ENOENT;
}

// WebKit takes the name it is given at once, with an empty file, writes beside it into
// `<name>.wkdownload`, and at a failure or a cancel removes both names, whoever's file holds them
// by then. So it is given a name in a folder of this download's own, beside the download folder's
// files (the same file system), and the finished file is moved to its place from there.
std::optional<std::string> make_staging_folder(const std::string& folder) {
  GCharPtr staging(g_build_filename(folder.c_str(), ".quorbit-download-XXXXXX", nullptr));
  if (g_mkdtemp_full(staging.get(), 0700) == nullptr) {
    return std::nullopt;
  }
  return std::string(staging.get());
}

// Removes the staging folder with what WebKit left in it (`staged`, its partial file): its own
// files, never another's. False when something stays.
bool remove_staging_folder(const std::string& staging, const std::string& staged) {
  g_remove((staged + ".wkdownload").c_str());
  g_remove(staged.c_str());
  return g_rmdir(staging.c_str()) == 0 || errno == ENOENT;
}

// 0, or why `from` could not take the name `to`. Never over a file (or a link) there.
int move_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) {
    return errno;
  }
  // A file system without the flag (NFS): a hard link cannot replace either.
  if (link(from.c_str(), to.c_str()) == 0) {
    g_remove(from.c_str());
    return 0;
  }
  if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP)) {
    return errno;
  }
  // Nor links (a Windows share): the name is looked at first, as when it was chosen.
  if (name_taken(to.c_str())) {
    return EEXIST;
  }
  return g_rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whatever the server or page suggested, a saved file is never a program.
void drop_execute_permission(const std::string& path) {
  GStatBuf status{};
  if (g_stat(path.c_str(), &status) == 0 && (status.st_mode & 0111) != 0) {
    g_chmod(path.c_str(), static_cast<int>(status.st_mode & 0666));
  }
}

void open_file(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    return;
  }
  // Owned by the callback from here on.
  auto owned = std::make_unique<std::string>(path);
  g_app_info_launch_default_for_uri_async(
      uri.get(), launch_context_for_other_programs().get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> opened(static_cast<std::string*>(data));
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
          GErrorPtr error(raw);
          log_error(fmt::format("could not open {}: {}", printable(*opened), error->message));
        }
      },
      owned.release());
}

}  // namespace

struct Downloads::Active {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<WebKitWebView> view;  // for the progress panel
  std::string name;
  std::string path;
  std::string staging;  // the folder WebKit writes the file into, until it is complete
  std::string staged;   // the file's name there
  std::optional<std::string> failure;  // set when it failed
  bool cancelled = false;
  guint progress_timer = 0;
  std::unique_ptr<DownloadProgress> progress;
};

Downloads::Downloads(WebKitWebContext* context, const AppConfig& config,
                     NotificationService& notifications)
    : context_(context), config_(config), notifications_(notifications) {
  g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_, this);
  for (auto& [download, active] : active_) {
    g_signal_handlers_disconnect_by_data(download, this);
    if (active->progress_timer != 0) {
      g_source_remove(active->progress_timer);
    }
  }
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const gchar* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  WebKitURIRequest* request = webkit_download_get_request(download);
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const auto header = [headers](const char* name) -> std::string_view {
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? value : "";
  };
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const DownloadVerdict verdict = download_verdict({.page = page != nullptr ? page : "",
                                                    .url = uri != nullptr ? uri : "",
                                                    .destination = header("Sec-Fetch-Dest"),
                                                    .site = header("Sec-Fetch-Site"),
                                                    .referrer = header("Referer"),
                                                    .origin = header("Origin")},
                                                   downloads->config_.hosts);
  if (!verdict.accepted) {
    log_error(fmt::format("refused a download from {}: only admin pages may save files",
                          printable(shortened(verdict.asker.empty() ? "a page outside the windows"
                                                                    : verdict.asker))));
    webkit_download_cancel(download);
    return;
  }
  auto active = std::make_unique<Active>();
  active->download = retain(download);
  active->view = retain(view);
  downloads->active_.emplace(download, std::move(active));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  const auto found = downloads->active_.find(download);
  if (found == downloads->active_.end()) {
    return FALSE;
  }
  Active& active = *found->second;
  const std::string folder = download_folder();
  const std::string name = safe_download_name(suggested != nullptr ? suggested : "");
  if (const auto problem = unusable_folder(folder)) {
    log_error(fmt::format("could not save {}: the download folder {} {}", printable(name),
                          printable(folder), *problem));
    downloads->notify_failed(name);
    webkit_download_cancel(download);
    return TRUE;
  }
  for (int attempt = 1; attempt <= max_numbered_names; ++attempt) {
    std::string candidate = numbered_download_name(name, attempt);
    GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
    if (!name_taken(path.get()) && !downloads->reserved_.contains(path.get())) {
      active.name = std::move(candidate);
      active.path = path.get();
      break;
    }
  }
  if (active.path.empty()) {
    log_error(fmt::format("could not save a download: no free name for {} in {}", printable(name),
                          printable(folder)));
    downloads->notify_failed(name);
    webkit_download_cancel(download);
    return TRUE;
  }
  auto staging = make_staging_folder(folder);
  if (!staging) {
    log_error(fmt::format("could not save {}: the download folder {} cannot be written to: {}",
                          printable(name), printable(folder), g_strerror(errno)));
    downloads->notify_failed(name);
    webkit_download_cancel(download);
    active.path.clear();
    return TRUE;
  }
  active.staging = std::move(*staging);
  active.staged = active.staging + "/" + active.name;
  downloads->reserved_.insert(active.path);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, active.staged.c_str());
  log_line(fmt::format("downloading {} to {}", printable(request_uri(download)),
                       printable(active.path)));

  active.progress_timer = g_timeout_add(
      progress_delay_ms,
      [](gpointer data) -> gboolean {
        auto* shown = static_cast<Active*>(data);
        shown->progress_timer = 0;
        WebKitDownload* running = shown->download.get();
        shown->progress = std::make_unique<DownloadProgress>(
            shown->view.get(), shown->name, [running] { webkit_download_cancel(running); });
        shown->progress->set_fraction(webkit_download_get_estimated_progress(running));
        return G_SOURCE_REMOVE;
      },
      &active);
  g_signal_connect(
      download, "notify::estimated-progress",
      G_CALLBACK(+[](WebKitDownload* running, GParamSpec*, gpointer data) {
        auto* self = static_cast<Downloads*>(data);
        const auto entry = self->active_.find(running);
        if (entry != self->active_.end() && entry->second->progress) {
          entry->second->progress->set_fraction(webkit_download_get_estimated_progress(running));
        }
      }),
      self);
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  const auto found = downloads->active_.find(download);
  if (found == downloads->active_.end()) {
    return;
  }
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    found->second->cancelled = true;
  } else {
    found->second->failure = error != nullptr ? error->message : "unknown error";
  }
}

void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  static_cast<Downloads*>(self)->finish(download);
}

void Downloads::finish(WebKitDownload* download) {
  const auto found = active_.find(download);
  if (found == active_.end()) {
    return;
  }
  std::unique_ptr<Active> active = std::move(found->second);
  active_.erase(found);
  g_signal_handlers_disconnect_by_data(download, this);
  if (active->progress_timer != 0) {
    g_source_remove(active->progress_timer);
  }
  active->progress.reset();
  reserved_.erase(active->path);
  if (active->path.empty()) {
    return;  // cancelled before it had a place; that was logged
  }

  if (!active->cancelled && !active->failure) {
    place_finished(*active);
  }
  // The part already written is of no use to anyone. A file at the chosen name is not this
  // download's: it was never written there.
  const bool removed = remove_staging_folder(active->staging, active->staged);
  if (active->cancelled || active->failure) {
    const std::string path = printable(active->path);
    if (active->cancelled) {
      log_line(removed ? fmt::format("download cancelled, removed {}", path)
                       : fmt::format("download cancelled: {}", path));
      return;
    }
    const std::string reason = printable(*active->failure);
    log_error(removed ? fmt::format("download of {} failed, removed it: {}", path, reason)
                      : fmt::format("download of {} failed: {}", path, reason));
    notify_failed(active->name);
    return;
  }

  log_line(fmt::format("downloaded {}", printable(active->path)));
  NotificationRequest request;
  request.body = fmt::format("Downloaded {}", active->name);
  notifications_.show_own(
      std::move(request), [path = active->path] { open_file(path); }, [](Result<void>) {});
}

void Downloads::end_all() {
  for (auto& [download, active] : active_) {
    g_signal_handlers_disconnect_by_data(download, this);
    if (active->progress_timer != 0) {
      g_source_remove(active->progress_timer);
      active->progress_timer = 0;
    }
    if (active->staging.empty()) {
      continue;  // no place yet, so nothing written
    }
    webkit_download_cancel(download);
    const std::string path = printable(active->path);
    const std::string reason = "the program quit before it was complete";
    log_error(remove_staging_folder(active->staging, active->staged)
                  ? fmt::format("download of {} failed, removed it: {}", path, reason)
                  : fmt::format("download of {} failed: {}", path, reason));
  }
  active_.clear();
  reserved_.clear();
}

void Downloads::place_finished(Active& active) {
  const std::string& staged = active.staged;
  // Still in the download's own folder, which no one else may enter: at its name, a path could
  // lead through a link that another user of a shared folder put there to a file of this user's.
  drop_execute_permission(staged);
  const std::string folder = GCharPtr(g_path_get_dirname(active.path.c_str())).get();
  const std::string wanted = active.name;
  int error = move_without_replacing(staged, active.path);
  // A file saved under that name meanwhile, by another program, stays: this one takes the next.
  for (int attempt = 2; error == EEXIST && attempt <= max_numbered_names; ++attempt) {
    std::string candidate = numbered_download_name(wanted, attempt);
    GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
    if (reserved_.contains(path.get())) {
      continue;
    }
    error = move_without_replacing(staged, path.get());
    if (error == 0) {
      active.name = std::move(candidate);
      active.path = path.get();
    }
  }
  if (error != 0) {
    active.failure = g_strerror(error);
  }
}

void Downloads::notify_failed(const std::string& name) {
  NotificationRequest request;
  request.body = fmt::format("Download of {} failed", name);
  notifications_.show(std::move(request), [](Result<void>) {});
}

bool save_unshowable_response(WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision) == FALSE ||
      webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE) {
    return false;
  }
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

}  // namespace quorbit::shell::gtk
