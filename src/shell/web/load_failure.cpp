/*
 * Words the page for a failed load and sets the pace of further attempts. load_failure_page
 * consults neither retry_delay nor retries_automatically: the caller decides whether a retry is
 * planned and passes its delay as `next_retry`. The button's target is the URL that failed.
 */
#include "shell/web/load_failure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "url/url.hpp"

namespace quorbit::shell {

// The shift is reached only below 4, so a high count cannot overflow it: attempt 0 gives 2 << 0 =
// 2 s, attempt 3 gives 2 << 3 = 16 s, attempt 4 the fixed 30 s.
std::chrono::seconds retry_delay(unsigned attempt) {
  // 2, 4, 8, 16, then every 30 seconds: quick while a server restarts, gentle on a long outage.
  // Kept while the window is hidden: the admin page must come back for its push subscription.
  return std::chrono::seconds(attempt >= 4 ? 30 : 2 << attempt);
}

bool retries_automatically(LoadFailureKind kind) {
  return kind != LoadFailureKind::certificate;
}

FaultPage load_failure_page(LoadFailureKind kind, std::string_view url,
                            std::optional<std::chrono::seconds> next_retry) {
  const auto parsed = url::parse(url);
  // A URL that does not parse or has no host still gives a readable sentence, such as "the server
  // is not answering".
  const std::string host =
      parsed && parsed->host() ? std::string(*parsed->host()) : std::string("the server");
  FaultPage page{
      .title = "", .message = "", .button = "Try again", .target = std::string(url), .note = ""};
  switch (kind) {
    case LoadFailureKind::offline:
      page.title = "You are offline";
      page.message = fmt::format(
          "{} cannot be reached because this computer is not connected to a network.", host);
      break;
    case LoadFailureKind::unreachable:
      page.title = fmt::format("{} is not answering", host);
      page.message =
          "The server did not answer. It may be restarting, or the network between "
          "here and there may be down.";
      break;
    case LoadFailureKind::certificate:
      page.title = "Certificate refused";
      page.message = fmt::format(
          "The certificate of {} is not trusted, so the connection was refused. This is not "
          "retried "
          "by itself and cannot be bypassed.",
          host);
      break;
  }
  // Without a planned retry the note stays empty, so the page promises nothing.
  if (next_retry) {
    page.note =
        kind == LoadFailureKind::offline
            ? fmt::format("Trying again when the network is back, or in {} s.", next_retry->count())
            : fmt::format("Trying again in {} s.", next_retry->count());
  }
  return page;
}

}  // namespace quorbit::shell
