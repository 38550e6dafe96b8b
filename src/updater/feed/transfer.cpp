#include "updater/feed/transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

constexpr std::size_t PIECE_SIZE = std::size_t{4} << 20;

// Growing one buffer step by step would hold the old and the new buffer at once, three times the
// package at worst. The announced length (within the cap) lets the body be allocated once; without
// one, the body arrives in pieces that are joined at the end, each freed once copied.
struct Sink {
  Bytes body;
  std::vector<Bytes> pieces;
  std::size_t received = 0;
  std::size_t max_bytes = 0;
  bool too_large = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  const TransferSettings* settings = nullptr;
  bool past_deadline = false;
  bool below_floor = false;
  bool stopped = false;

  Bytes take() {
    if (pieces.empty()) {
      return std::move(body);
    }
    Bytes whole;
    whole.reserve(received);
    whole.insert(whole.end(), body.begin(), body.end());
    Bytes().swap(body);
    for (auto& piece : pieces) {
      whole.insert(whole.end(), piece.begin(), piece.end());
      Bytes().swap(piece);
    }
    return whole;
  }
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (length > sink->max_bytes - sink->received) {
    sink->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->received += length;
  if (sink->pieces.empty() && sink->body.capacity() - sink->body.size() >= length) {
    sink->body.insert(sink->body.end(), data, data + length);
    return length;
  }
  if (sink->pieces.empty() || sink->pieces.back().size() + length > PIECE_SIZE) {
    sink->pieces.emplace_back().reserve(std::max(PIECE_SIZE, length));
  }
  sink->pieces.back().insert(sink->pieces.back().end(), data, data + length);
  return length;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view name = "content-length:";
  if (line.size() > name.size() &&
      std::equal(name.begin(), name.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    const auto value = std::strtoull(std::string(line.substr(name.size())).c_str(), nullptr, 10);
    if (value > 0 && value <= sink->max_bytes && sink->received == 0) {
      sink->body.reserve(value);
    }
  }
  return size * count;
}

// Called by curl about once a second whether or not anything arrives, so a trickle is judged on
// time.
int judge_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  const auto elapsed = std::chrono::steady_clock::now() - sink->start;
  const auto& settings = *sink->settings;
  if (settings.stops != nullptr && settings.stops->load() > 0) {
    sink->stopped = true;
    return 1;
  }
  if (settings.deadline && elapsed >= *settings.deadline) {
    sink->past_deadline = true;
    return 1;
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (settings.floor_bytes_per_second > 0 && elapsed >= settings.floor_grace &&
      static_cast<double>(sink->received) < seconds * settings.floor_bytes_per_second) {
    sink->below_floor = true;
    return 1;
  }
  return 0;
}

// A restart starts the program again in this process while a stopped transfer may still be closing
// its connection: the socket must not live on in the new program.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::mutex curl_mutex;
bool curl_ready = false;

// Set up for all transfers by the first one, and again after end_transfers.
void start_curl() {
  const std::lock_guard lock(curl_mutex);
  if (!curl_ready) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::abort();
    }
    curl_ready = true;
  }
}

}  // namespace

std::expected<Bytes, std::string> fetch(const std::string& url, const TransferSettings& settings) {
  if (settings.stops != nullptr && settings.stops->load() > 0) {
    return std::unexpected(std::string(TRANSFER_STOPPED));
  }
  start_curl();
  EasyPtr easy(curl_easy_init());
  if (!easy) {
    return std::unexpected("cannot start a transfer");
  }
  Sink sink;
  sink.max_bytes = settings.max_bytes;
  sink.settings = &settings;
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
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_bytes));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  // CURLOPT_QUICK_EXIT stays off: a transfer that ends while a name is being resolved then waits
  // for curl's resolver thread, and no thread runs curl's code once the module is unloaded.
  if (settings.proxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy->c_str());
  }
  curl_easy_setopt(e, CURLOPT_USERAGENT, "QuorbitDesktop-updater");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, judge_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(e);
  if (sink.stopped) {
    return std::unexpected(std::string(TRANSFER_STOPPED));
  }
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        fmt::format("{} is larger than the limit of {} bytes", url, settings.max_bytes));
  }
  if (sink.past_deadline) {
    return std::unexpected(fmt::format("{} did not arrive whole within {} s ({} bytes came)", url,
                                       settings.deadline->count(), sink.received));
  }
  if (sink.below_floor) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - sink.start)
                             .count();
    return std::unexpected(
        fmt::format("{} came too slowly: {} bytes in {} s, below the floor of {} bytes a second",
                    url, sink.received, seconds, settings.floor_bytes_per_second));
  }
  if (code != CURLE_OK) {
    return std::unexpected(
        fmt::format("{}: {}", url, error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return std::unexpected(fmt::format("{} answered with HTTP status {}", url, status));
  }
  return sink.take();
}

void end_transfers() {
  const std::lock_guard lock(curl_mutex);
  if (curl_ready) {
    curl_global_cleanup();
    curl_ready = false;
  }
}

}  // namespace quorbit::updater
