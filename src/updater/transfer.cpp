/*
 * Downloads one https answer into memory through libcurl, under a size cap. The callbacks of a
 * transfer share one Sink: read_header reserves the body from the announced length, and write_body
 * appends to it or stops the transfer at the cap. Size, transport errors and HTTP status are then
 * judged in that order, and a refusal comes back as text.
 */
#include "updater/transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace quorbit::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct Sink {
  Bytes body;
  std::size_t max_bytes;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t length = size * count;
  // The body never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 1048576 and
  // 1048000 bytes held, a chunk of 576 still fits and one of 577 is refused.
  if (length > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->body.insert(sink->body.end(), data, data + length);
  return length;
}

// Growing a large package step by step would hold the old and the new buffer at once; the
// announced length (within the cap) lets the body be allocated once.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view name = "content-length:";
  if (line.size() > name.size() &&
      std::equal(name.begin(), name.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    // The header data has no terminating null, hence the copy. Parsing skips the leading space and
    // stops at the line end; text without digits gives 0 and reserves nothing.
    const auto value = std::strtoull(std::string(line.substr(name.size())).c_str(), nullptr, 10);
    if (value > 0 && value <= sink->max_bytes && sink->body.empty()) {
      sink->body.reserve(value);
    }
  }
  return size * count;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::abort();
    }
  });
}

}  // namespace

std::expected<Bytes, std::string> fetch(const std::string& url, const TransferSettings& settings) {
  init_curl_once();
  EasyPtr easy(curl_easy_init());
  if (!easy) {
    return std::unexpected("cannot start a transfer");
  }
  Sink sink{{}, settings.max_bytes};
  // Starts empty, so that a failure for which curl writes no detail falls back to
  // curl_easy_strerror.
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
  // Refuses an announced length over the cap early; a body of unannounced length is left to
  // write_body.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_bytes));
  // Keeps curl from using signals for timeouts, which is unsafe in a program with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (settings.proxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy->c_str());
  }
  curl_easy_setopt(e, CURLOPT_USERAGENT, "QuorbitDesktop-updater");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);

  const CURLcode code = curl_easy_perform(e);
  // Tested before the general failure, where a stop by write_body would read as a mere write
  // error.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        fmt::format("{} is larger than the limit of {} bytes", url, settings.max_bytes));
  }
  if (code != CURLE_OK) {
    return std::unexpected(
        fmt::format("{}: {}", url, error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // curl reports success for an answer such as 404 too, so its error page would otherwise pass as
  // the body.
  if (status != 200) {
    return std::unexpected(fmt::format("{} answered with HTTP status {}", url, status));
  }
  // A member of a local is not moved implicitly; without the move the whole package would be
  // copied.
  return std::move(sink.body);
}

}  // namespace quorbit::updater
