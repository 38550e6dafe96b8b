/*
 * Gives a window's pages their bridge scripts and turns each message those send into a run of a
 * registered command. A message is decoded first, then passes the access check, the command lookup
 * and the checks of its arguments, and the first step that fails answers with an error and ends
 * the call. A call that passes them all goes to the command's handler along with a callback that
 * gives the answer. The reply object is shared with that callback, so the answer may come after
 * the dispatch has returned.
 */
#include "shell/gtk/pages/page_bridge.hpp"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/diagnostics.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/pages/access_control.hpp"
#include "shell/pages/scripts/embedded_scripts.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr const char* world_name = "quorbit-shell";
constexpr const char* handler_name = "quorbitBridge";

// A null `world` puts the script among the page's own scripts, a name into that isolated world.
// The source is copied because a string view need not end in the null that WebKit's C interface
// reads up to.
void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The answer to one call, owned until it is given; WebKit needs the call's script context to
// build the answer's value.
class PendingReply {
 public:
  // Takes references of its own to both, since the signal's hold on them ends when its handler
  // returns.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void give(const Result<nlohmann::json>& result) {
    if (result) {
      // The result crosses as JSON text in one string value, so an object such as {"a":1} reaches
      // the script as a string that it has to parse.
      const std::string text = result->dump();
      auto value = adopt(jsc_value_new_string(context_.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply_, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().message.c_str());
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

struct Call {
  std::string command;
  nlohmann::json arguments;
  std::string href;
  bool top_frame = false;
};

// Decodes two layers: the envelope with the document's address and frame, and inside it the call,
// itself JSON in a string. With "call" holding {"command":"x"}, the command is x and the arguments
// are an empty object. Parsing runs with exceptions off: broken text gives a discarded value,
// which is no object and so ends as nullopt.
std::optional<Call> read_call(JSCValue* message) {
  GCharPtr text(jsc_value_to_json(message, 0));
  if (!text) {
    return std::nullopt;
  }
  const auto envelope = nlohmann::json::parse(text.get(), nullptr, false);
  if (!envelope.is_object() || !envelope.contains("call") || !envelope["call"].is_string() ||
      !envelope.contains("href") || !envelope["href"].is_string() || !envelope.contains("top") ||
      !envelope["top"].is_boolean()) {
    return std::nullopt;
  }
  const auto call = nlohmann::json::parse(envelope["call"].get<std::string>(), nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    return std::nullopt;
  }
  return Call{call["command"].get<std::string>(), call.value("args", nlohmann::json::object()),
              envelope["href"].get<std::string>(), envelope["top"].get<bool>()};
}

}  // namespace

void PageBridge::add_command(CommandSpec command) {
  // The key is a copy, as the command moves into the map whole, name included. A later command of
  // the same name replaces the earlier one.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const char* PageBridge::message_signal() {
  // The part after the colons must equal the handler name that install registers, or no call would
  // reach the window.
  return "script-message-with-reply-received::quorbitBridge";
}

void PageBridge::install(WebKitUserContentManager* manager) {
  add_script(manager, scripts::invoke_js, nullptr);
  // Only the relay joins the world in which the message handler is registered; the two other
  // scripts run in the page's own.
  add_script(manager, scripts::relay_js, world_name);
  add_script(manager, scripts::notification_js, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                         world_name);
}

void PageBridge::dispatch(const std::string& label, WebKitWebView* view, JSCValue* message,
                          WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  const auto call = read_call(message);
  if (!call) {
    pending->give(fail("malformed command call"));
    return;
  }
  // The calling document must be the one the window shows: a popup that shares this window's
  // scripts, or a document on its way out, is not.
  const gchar* view_uri = webkit_web_view_get_uri(view);
  // The addresses must match exactly, query and fragment included. The null test comes first
  // because comparing a string with a null pointer is undefined.
  const bool allowed = call->top_frame && view_uri != nullptr && call->href == view_uri &&
                       is_command_allowed(rules_, call->command, label, call->href);
  if (!allowed) {
    pending->give(fail(
        fmt::format("{} not allowed on window {}, URL: {}", call->command, label, call->href)));
    return;
  }
  // Looked up only after the access check, so a page without access gets the same refusal whether
  // or not the command exists.
  const auto command = commands_.find(call->command);
  if (command == commands_.end()) {
    pending->give(fail(fmt::format("command {} not found", call->command)));
    return;
  }
  if (auto checked = check_arguments(command->second, call->arguments); !checked) {
    pending->give(std::unexpected(checked.error()));
    return;
  }
  if (auto sized = check_argument_sizes(command->second, call->arguments); !sized) {
    log_error(fmt::format("call refused on window {}: {}", label, sized.error().message));
    pending->give(std::unexpected(sized.error()));
    return;
  }
  // The callback's copy of `pending` keeps the reply alive for a handler that answers later; the
  // last copy to go releases it.
  command->second.handler(app_, window_for_(label), call->arguments,
                          [pending](Result<nlohmann::json> result) { pending->give(result); });
}

}  // namespace quorbit::shell::gtk
