#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app.hpp"
#include "shell/commands.hpp"

namespace quorbit::shell {

// What the program registers before the application is built, in registration order.
struct Assembly {
  ManagedState state;
  std::vector<CommandSpec> commands;
  SecondInstanceHandler second_instance_handler;
  MenuHook menu_hook;
  MenuEventHandler menu_event_handler;
  WindowEventHandler window_event_handler;
  SetupStep setup;
};

// A built application, ready to hand the main thread to its event loop.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual App& app() = 0;

  // Runs the setup step once the loop is ready, then the loop until an exit is asked for, and
  // ends the process with the exit code. A failed setup step ends the process with its error.
  [[noreturn]] void run(RunEventHandler handler) {
    const int code = run_event_loop(std::move(handler));
    // Web processes and toolkit worker threads still run: ending here, without static
    // destructors, avoids tearing their state down under them. Diagnostics are unbuffered.
    std::fflush(nullptr);
    std::_Exit(code);
  }

 protected:
  // Gives the exit code once the loop has ended and the exit event has been handled.
  virtual int run_event_loop(RunEventHandler handler) = 0;
};

// A platform implementation of the shell.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<std::unique_ptr<Runtime>> build(std::unique_ptr<Assembly> assembly,
                                                 const AppConfig& config,
                                                 const AccessRules& rules) = 0;
};

class Builder {
 public:
  explicit Builder(Backend& backend) : backend_(backend), assembly_(std::make_unique<Assembly>()) {}

  // Managing a type twice is a programming error: the shell refuses it and the program stops.
  template <typename T>
  Builder& manage(std::shared_ptr<T> object) {
    if (!assembly_->state.manage(std::move(object))) {
      std::abort();
    }
    return *this;
  }

  // A command that pages may call, under the access rules.
  Builder& command(CommandSpec spec) {
    assembly_->commands.push_back(std::move(spec));
    return *this;
  }

  // One running copy: a later launch hands its arguments and directory to this handler, in the
  // running copy, and ends.
  Builder& single_instance(SecondInstanceHandler handler) {
    assembly_->second_instance_handler = std::move(handler);
    return *this;
  }

  // Builds the menu bar while the application is built; an error fails the build.
  Builder& menu(MenuHook hook) {
    assembly_->menu_hook = std::move(hook);
    return *this;
  }

  Builder& on_menu_event(MenuEventHandler handler) {
    assembly_->menu_event_handler = std::move(handler);
    return *this;
  }

  Builder& on_window_event(WindowEventHandler handler) {
    assembly_->window_event_handler = std::move(handler);
    return *this;
  }

  Builder& setup(SetupStep step) {
    assembly_->setup = std::move(step);
    return *this;
  }

  Result<std::unique_ptr<Runtime>> build(const AppConfig& config, const AccessRules& rules) {
    return backend_.build(std::move(assembly_), config, rules);
  }

 private:
  Backend& backend_;
  std::unique_ptr<Assembly> assembly_;
};

}  // namespace quorbit::shell
