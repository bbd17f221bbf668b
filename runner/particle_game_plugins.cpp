// ParticleGame with effects plugins: the files watched and reloaded.

#include "particle_game.h"
#include "session_recorder.h"

#include <text/quote.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// How often the plugin files are looked at. A rebuild is taken once two
// looks in a row find the same file, so within about two of these.
constexpr std::chrono::milliseconds plugin_check_interval{500};

// The plugin's names in a message: printable, and a bounded list.
std::string listed(const std::vector<std::string>& names) {
    const std::vector<std::string_view> views(names.begin(), names.end());
    return text::listed(views);
}

}  // namespace

ParticleGame::ParticleGame(SessionRecorder* session, std::vector<plugins::PluginPtr> loaded, std::ostream& errors,
                           const std::atomic<int>* stop)
    : fw::Game("Flarebox", 256, 256, 2),
      effects(std::move(loaded)),
      next_check(std::chrono::steady_clock::now() + plugin_check_interval),
      messages(&errors),
      recorder(session),
      stop(stop) {
    watch_plugins();
}

ParticleGame::ParticleGame(SessionRecorder* session, plugins::Effects made, std::ostream& errors,
                           const std::atomic<int>* stop)
    : fw::Game("Flarebox", 256, 256, 2),
      effects(std::move(made)),
      next_check(std::chrono::steady_clock::now() + plugin_check_interval),
      messages(&errors),
      recorder(session),
      stop(stop) {
    watch_plugins();
}

void ParticleGame::watch_plugins() {
    for (const plugins::PluginPtr& plugin : effects.plugins()) {
        watches.emplace_back(plugin->path(), plugin->stamp());
    }
}

void ParticleGame::check_plugins() {
    if (watches.empty()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < next_check) {
        return;
    }
    next_check = now + plugin_check_interval;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        if (watches[i].changed()) {
            reload(i);
        }
    }
}

void ParticleGame::refuse_reload(plugins::FileWatch& watch, const std::string& reason) {
    watch.refused();
    *messages << "flarebox: cannot reload the effects plugin " << text::printable(watch.path()) << ": " << reason
              << "; its effects as loaded before keep running\n";
    messages->flush();
}

void ParticleGame::reload(std::size_t index) {
    plugins::FileWatch& watch = watches[index];
    plugins::PluginPtr plugin;
    std::optional<plugins::Effects> next;
    try {
        plugin = std::make_shared<const plugins::Plugin>(watch.path());
        next.emplace(effects.replaced(index, plugin));
    } catch (const plugins::PluginError& error) {
        refuse_reload(watch, error.reason());
        return;
    } catch (const std::exception& error) {
        // Whatever else stops the switch (memory, say) is the rebuild's
        // failure too: the effects in use run on.
        refuse_reload(watch, error.what());
        return;
    }
    watch.loaded(plugin->stamp());

    // The names of the old simulation live in its plugins: keep a copy.
    const std::string selected(current_entry().name);
    effects = std::move(*next);
    last_instance.reset();
    const std::vector<std::string_view>& names = effects.simulation().system_names();
    const auto found = std::find(names.begin(), names.end(), selected);
    selection = found == names.end() ? 0 : static_cast<std::int32_t>(found - names.begin());

    if (recorder != nullptr) {
        recorder->reloaded(*plugin);
    }
    *messages << "flarebox: reloaded the effects plugin " << text::printable(plugin->path()) << " ("
              << listed(plugin->names()) << "); the live effects were removed\n";
    messages->flush();
}
