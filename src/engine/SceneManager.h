// Scenes by build index: registration of their builders, immediate and background loading,
// and the objects that live across scenes. The active scene's tree is drawn first, the
// persistent root above it.
#pragma once

#include "engine/Result.h"
#include "engine/Scene.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace vexo::engine {

// Fills a new scene: builds its nodes under scene.Root() and adds its controllers.
using SceneBuilder = std::function<Result<void>(Scene& scene)>;

// A background load. Progress climbs to 0.9 while the scene is built and its art prepared;
// it stays there until activation is allowed, then the scene replaces the active one,
// progress reads 1 and the load is done.
class AsyncSceneLoad {
public:
    float Progress() const { return m_progress; }
    bool IsDone() const { return m_done; }
    // Failed or superseded by another load; never becomes done.
    bool Failed() const { return m_failed; }
    const std::string& ErrorMessage() const { return m_error; }
    bool AllowSceneActivation() const { return m_allow_activation; }
    // Once allowed, the scene activates in a later frame than the one that allowed it, so
    // the frame that shows a full progress bar is drawn.
    void SetAllowSceneActivation(bool allow);
    int BuildIndex() const { return m_build_index; }

private:
    friend class SceneManager;
    std::weak_ptr<const MainLoop*> m_loop;
    std::uint64_t m_allowed_in_frame = 0;
    int m_build_index = -1;
    float m_progress = 0;
    bool m_done = false;
    bool m_failed = false;
    bool m_allow_activation = true;
    std::string m_error;
};

// Prepares one piece of a scene's art ahead of its first frame (the desktop front end
// renders an SVG sprite at its size). Runs on the main thread, one item per frame.
using ScenePreloader = std::function<void(const std::string& sprite, Vec2 size)>;

// Prepares whatever one node of a new scene needs before it is first drawn (a sprite at its
// size, a text at its font size).
using SceneNodePreloader = std::function<void(const Node& node)>;

// How much preparing a background load does per frame: `items_per_frame` nodes, or, when
// `time_per_frame` is set, nodes until that much real time has gone (at least one).
struct PreloadBudget {
    int items_per_frame = 1;
    Duration time_per_frame{};
};

class SceneManager {
public:
    SceneManager(MainLoop& loop, TweenManager& tweens);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    void Register(int build_index, std::string name, SceneBuilder builder);
    bool IsRegistered(int build_index) const { return m_builders.contains(build_index); }

    // Replaces the active scene at the start of the next frame (a controller may ask from
    // inside its own routine). Fails at once for an unknown index.
    Result<void> LoadScene(int build_index);
    // Starts a background load; an unknown index gives a load that has failed. A later
    // LoadScene or LoadSceneAsync supersedes it.
    std::shared_ptr<AsyncSceneLoad> LoadSceneAsync(int build_index);

    Scene* ActiveScene() const { return m_active.get(); }
    int ActiveBuildIndex() const { return m_active ? m_active->BuildIndex() : -1; }
    // Called after a scene became active (its controllers have started).
    void OnSceneLoaded(std::function<void(Scene&)> listener) { m_on_loaded.push_back(std::move(listener)); }
    // Build failures and the like, for the log; the old scene stays.
    void OnError(std::function<void(const std::string&)> listener) { m_on_error = std::move(listener); }

    // Objects that live across scenes: drawn above every scene under this root, never
    // destroyed by a scene change.
    Node& PersistentRoot() { return m_persistent_root; }
    template <class T, class... Args> T& AddPersistent(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *object;
        AdoptPersistent(std::move(object));
        return ref;
    }
    template <class T> T* FindPersistent() const {
        for (const auto& p : m_persistent) {
            if (auto* found = dynamic_cast<T*>(p.get())) {
                return found;
            }
        }
        return nullptr;
    }
    void DestroyPersistent(SceneController& object);

    void SetPreloader(ScenePreloader preloader) { m_preloader = std::move(preloader); }
    // Preparing by node (images with sprites, texts, input fields) instead of by sprite; it
    // takes the place of the sprite preloader while set.
    void SetNodePreloader(SceneNodePreloader preloader, PreloadBudget budget = {}) {
        m_node_preloader = std::move(preloader);
        m_preload_budget = budget;
    }

    // Once a frame: performs a pending scene change, advances a background load by one step,
    // then updates the active scene's and the persistent controllers.
    void Update(float dt);
    // Whether a load is pending or running (the front end keeps drawing frames then).
    bool Busy() const { return m_pending_immediate >= 0 || m_loading != nullptr; }

    MainLoop& Loop() { return m_loop; }
    TweenManager& Tweens() { return m_tweens; }

    // Destroys the active scene and every persistent object (the app shutting down).
    void Shutdown();

private:
    struct Loading {
        std::shared_ptr<AsyncSceneLoad> handle;
        std::unique_ptr<Scene> scene;
        bool built = false;
        std::deque<std::pair<std::string, Vec2>> art;
        std::deque<NodeRef> nodes;
        std::size_t steps_total = 1;
        std::size_t steps_done = 0;
    };
    void AdoptPersistent(std::unique_ptr<SceneController> object);
    Result<std::unique_ptr<Scene>> Build(int build_index);
    void Activate(std::unique_ptr<Scene> scene);
    void StepLoading();
    void Report(const std::string& message);

    MainLoop& m_loop;
    TweenManager& m_tweens;
    std::map<int, std::pair<std::string, SceneBuilder>> m_builders;
    std::unique_ptr<Scene> m_active;
    int m_pending_immediate = -1;
    std::unique_ptr<Loading> m_loading;
    Node m_persistent_root{"Persistent"};
    std::vector<std::unique_ptr<SceneController>> m_persistent;
    std::vector<std::function<void(Scene&)>> m_on_loaded;
    std::function<void(const std::string&)> m_on_error;
    ScenePreloader m_preloader;
    SceneNodePreloader m_node_preloader;
    PreloadBudget m_preload_budget;
    std::shared_ptr<const MainLoop*> m_loop_ref;
};

} // namespace vexo::engine
