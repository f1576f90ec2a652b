/*
 * Resolves the path on the background thread, then opens or reveals the result in the completion.
 * A shared Check carries the path, the prefixes and the outcome between the two steps.
 */
#include "host/file_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "host/nas_path.h"

namespace nesk::host {

void act_on_file(FileAction action, std::string_view path, HostServices& services,
                 std::function<void(Result<void>)> done) {
  struct Check {
    std::string path;
    NasMapping mapping;
    // Starts as a refusal, which the completion reports unless the work has stored a result.
    Result<std::string> resolved = make_error("the path could not be checked");
  };
  auto check = std::make_shared<Check>(Check{std::string(path), nas_mapping(services.env)});
  Launcher& launcher = services.launcher;
  const Result<void> started = services.background.run(
      [check] { check->resolved = resolve_nas_path(check->path, check->mapping); },
      [check, action, &launcher, done] {
        if (!check->resolved) return done(check->resolved.error());
        done(action == FileAction::open ? launcher.open(*check->resolved) : launcher.reveal(*check->resolved));
      });
  // If the work cannot be started, done runs at once on the calling thread.
  if (!started) done(started.error());
}

}  // namespace nesk::host
