#pragma once
// The engine layer the game's managers stand on: a scene of game objects with
// components, the per-frame calls, templates copied under parents, deferred destroy,
// finding the first active object of a class, and the app's lifecycle events.
//
// The scene knows nothing of drawing or of any windowing library: a backend (the SDL
// window or the headless runner) feeds it touches and frame times through Tick and reads
// back whatever it holds. Structural changes are safe at any point of a frame: destroyed
// objects stay in place, marked, until the end of the frame, and a requested scene load
// happens only then.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/effects.hpp"
#include "engine/math.hpp"
#include "engine/routine.hpp"
#include "engine/settings.hpp"

namespace qm {

class AdsClient;
class AnalyticsClient;
class NotificationScheduler;
class Console;
class GameServicesClient;
class GameObject;
class LocalClock;
class PreferenceStore;
class Scene;

// A look that the renderer gives to an object's mesh. Materials belong to the app and
// outlive every scene load, so objects hold plain pointers to them.
struct Material {
  std::string name;
  Color color;
};

// Base of everything attached to a game object. The scene calls the hooks below on
// components of active objects only.
class Component {
 public:
  Component() = default;
  Component(const Component&) = default;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject& gameObject() const { return *owner_; }
  Scene& scene() const;

  virtual void Start() {}
  virtual void Update() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}
  // A copy for a template's instance; nullptr for components that must not be copied
  // (the managers), which are then left out of the copy.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_ = nullptr;
  bool started_ = false;

 protected:
  bool plainData_ = false;
};

// Components that are plain data (colliders, UI elements, cell positions) copy
// themselves with their copy constructor and receive no lifecycle calls: a scene holds
// hundreds of them, and skipping them keeps a frame's cost to the few that act.
template <class T>
class CloneableComponent : public Component {
 public:
  CloneableComponent() { plainData_ = true; }
  CloneableComponent(const CloneableComponent& other) : Component(other) { plainData_ = true; }
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
};

// An axis-aligned box (before the object's rotation about the vertical axis) that the
// scene's ray cast can hit.
class BoxCollider final : public CloneableComponent<BoxCollider> {
 public:
  Vec3 center{0, 0, 0};  // offset from the object's position
  Vec3 size{1, 1, 1};    // before the object's local scale
};

// Plays one of the app's sounds while its object is shown (active up to the root), from
// the start again when `loop` is off. Only a backend with a sound device plays anything;
// the others ignore it.
class AudioSource final : public CloneableComponent<AudioSource> {
 public:
  std::string clip;
  bool loop = true;
};

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag;
  // Transform. Positions are world positions; children do not follow their parent.
  Vec3 position{0, 0, 0};
  Vec3 localScale{1, 1, 1};
  float rotationY = 0;  // degrees about the vertical axis
  // What the renderer draws for this object (empty: nothing) and with which look.
  std::string mesh;
  const Material* material = nullptr;

  bool activeSelf() const { return active_; }
  // True when this object and every parent up to the root are active.
  bool activeInHierarchy() const;
  void SetActive(bool active) { active_ = active; }

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int index) const;

  void Translate(Vec3 delta) { position += delta; }
  void RotateY(float degrees) { rotationY += degrees; }

  // Marked by Scene::Destroy; the object is freed at the end of the frame.
  bool destroyed() const { return destroyed_; }
  Scene& scene() const { return *scene_; }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::shared_ptr<T> GetComponentShared() const {
    for (const auto& c : components_)
      if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    return nullptr;
  }
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  GameObject(Scene& scene, std::string object_name) : name(std::move(object_name)), scene_(&scene) {}
  void Attach(std::shared_ptr<Component> c);

  Scene* scene_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::shared_ptr<Component>> components_;
  bool active_ = true;
  bool destroyed_ = false;
  bool template_ = false;
  bool hasCollider_ = false;  // lets the ray cast skip the many objects without one
  bool hasBehaviour_ = false;  // some component receives lifecycle calls
};

struct RaycastHit {
  GameObject* gameObject = nullptr;
  BoxCollider* collider = nullptr;
  Vec3 point;
  float distance = 0;
  const std::string& tag() const { return gameObject->tag; }
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  Vec2 position;  // screen pixels, origin at the top-left corner, y downwards
  TouchPhase phase = TouchPhase::Began;
};

// The touches of the current frame as the backend reported them, first touch first.
class Input {
 public:
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int index) const { return touches_.at(static_cast<size_t>(index)); }
  void SetTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }

  // The mouse wheel's turn during the current frame, in notches (x to the right, y away
  // from the player), and whether the zoom key was held while it turned. Only a desktop
  // backend has a wheel; elsewhere it stays at rest.
  Vec2 scroll() const { return scroll_; }
  bool scrollZooms() const { return scrollZooms_; }
  void SetScroll(Vec2 notches, bool zooms) {
    scroll_ = notches;
    scrollZooms_ = zooms;
  }

 private:
  std::vector<Touch> touches_;
  Vec2 scroll_{0, 0};
  bool scrollZooms_ = false;
};

// A perspective camera. Its position is its object's position; it looks along the
// direction given by yaw (about the vertical axis) and pitch (downwards from the
// horizon), with a vertical field of view, onto a screen of pixelWidth x pixelHeight.
class Camera final : public CloneableComponent<Camera> {
 public:
  float pitchDegrees = 60;
  float yawDegrees = 0;
  float verticalFovDegrees = 60;
  int pixelWidth = 1080;
  int pixelHeight = 1920;
  float nearClip = 0.1f;

  Vec3 Forward() const;
  Vec3 Right() const;
  Vec3 Up() const;
  // The ray from the camera through a screen point (pixels, top-left origin).
  Ray ScreenPointToRay(Vec2 screen) const;
  // The screen point of a world position; nullopt when it lies behind the near plane.
  std::optional<Vec2> WorldToScreenPoint(Vec3 world) const;
};

// What the running app gives every scene: it outlives scene loads.
struct SceneServices {
  Console* console = nullptr;
  PreferenceStore* prefs = nullptr;
  LocalClock* clock = nullptr;
  AnalyticsClient* analytics = nullptr;  // may be null: events are then dropped
  // Where what the player is shown on the side (a debug-log line, an error message) is
  // mirrored as (kind, text); the scenario runner writes it to its transcript. May be empty.
  std::function<void(std::string_view kind, std::string_view text)> trace;
  const Settings* settings = nullptr;  // may be null: every setting reads as its default
  AdsClient* ads = nullptr;                      // may be null: no ad is ever ready
  NotificationScheduler* notifications = nullptr;  // may be null: nothing is scheduled
  GameServicesClient* gameServices = nullptr;  // may be null: the game then plays offline
};

class Scene {
 public:
  using Builder = std::function<void(Scene&)>;

  explicit Scene(SceneServices services);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  // The scene that code running on this thread belongs to, which is where T::instance()
  // looks: the scene being driven here (its frame, an app event, a load, a control press,
  // or anything holding a Driving for it); outside every drive, the one scene alive in the
  // process. nullptr when several scenes are alive and none is being driven, so one
  // scene's code never lands in another's managers.
  static Scene* Current();

  // Makes a scene current on this thread for the guard's lifetime; guards nest. Whatever
  // calls into a scene's game code from outside (a backend's input, a client's callback,
  // a test) holds one.
  class Driving {
   public:
    explicit Driving(Scene& scene) : previous_(driven_) { driven_ = &scene; }
    Driving(const Driving&) = delete;
    Driving& operator=(const Driving&) = delete;
    ~Driving() { driven_ = previous_; }

   private:
    Scene* previous_;
  };

  // The scene's registry of managers, one object per class, filled by the code that
  // builds the scene and emptied when the scene's objects are replaced.
  template <class T>
  void RegisterManager(const std::shared_ptr<T>& manager) {
    managers_[std::type_index(typeid(T))] = manager;
  }
  // The scene's object of class T: the registered one, else the first active one (which
  // is then kept in the registry); nullptr if there is none.
  template <class T>
  T* FindManager() {
    std::weak_ptr<Component>& slot = managers_[std::type_index(typeid(T))];
    if (const auto kept = slot.lock()) return static_cast<T*>(kept.get());
    const std::shared_ptr<T> found = FindFirstActive<T>();
    slot = found;
    return found.get();
  }

  Console& console() const { return *services_.console; }
  PreferenceStore& prefs() const { return *services_.prefs; }
  LocalClock& clock() const { return *services_.clock; }
  AnalyticsClient* analytics() const { return services_.analytics; }
  AdsClient* ads() const { return services_.ads; }
  NotificationScheduler* notifications() const { return services_.notifications; }
  const Settings& settings() const;
  GameServicesClient* gameServices() const { return services_.gameServices; }
  void Trace(std::string_view kind, std::string_view text) const {
    if (services_.trace) services_.trace(kind, text);
  }
  Input& input() { return input_; }
  const Input& input() const { return input_; }

  // The animations and sound cues running over the objects (see engine/effects.hpp),
  // timed by the scene's clock; a new scene starts with none and the sound off.
  Effects& effects() { return effects_; }
  const Effects& effects() const { return effects_; }
  void StartEffect(Effect effect) { effects_.Start(time_, std::move(effect)); }
  void PlayCue(std::string name, float pitch = 0, double delay = 0) {
    effects_.Cue(time_, std::move(name), pitch, delay);
  }

  // Objects. A template lives outside the scene: it is never updated, found or hit,
  // only copied by Instantiate.
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  GameObject& CreateTemplate(std::string name);
  // A copy of a template (its components, children, look and tag) at a world
  // position, with identity rotation, under a parent (or at the root).
  GameObject& Instantiate(const GameObject& original, Vec3 position, GameObject* parent);
  void SetParent(GameObject& object, GameObject* parent);
  // Marks the object and its children; they are freed at the end of the frame.
  void Destroy(GameObject& object);
  void DestroyChildren(GameObject& parent);

  // The first object by creation order with this name, active or not; nullptr if none.
  GameObject* Find(std::string_view name) const;
  // The same among the objects that are shown (active up to the root).
  GameObject* FindShown(std::string_view name) const;
  // The first component of class T on an active object (templates excluded).
  template <class T>
  std::shared_ptr<T> FindFirstActive() const {
    for (const auto& o : objects_) {
      if (o->template_ || o->destroyed_ || !o->activeInHierarchy()) continue;
      if (auto c = o->GetComponentShared<T>()) return c;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindAll() const {
    std::vector<T*> out;
    if constexpr (std::is_final_v<T>) {
      // A final class is its components' exact type: they are read from an index that the
      // first search for the type builds and that attaching and freeing keep, so a search
      // costs what it finds, not every object of a long session (the debug log's lines).
      for (Component* c : Indexed(typeid(T)))
        if (!c->gameObject().destroyed()) out.push_back(static_cast<T*>(c));
    } else {
      for (const auto& o : objects_)
        if (!o->template_ && !o->destroyed_)
          for (const auto& c : o->components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  size_t objectCount() const { return objects_.size(); }
  // Changes whenever a component is attached or an object freed: lets callers cache the
  // result of a search over the whole scene.
  std::uint64_t structureVersion() const { return structureVersion_; }
  // Every live object in creation order (templates excluded): what a renderer draws.
  template <class F>
  void ForEachObject(F&& fn) const {
    for (const auto& o : objects_)
      if (!o->destroyed_ && !o->template_) fn(static_cast<const GameObject&>(*o));
  }

  Camera* mainCamera() const;
  void SetMainCamera(Camera* camera) { mainCamera_ = camera; }
  // The first box collider of an active object that the ray enters, at any distance.
  std::optional<RaycastHit> Raycast(const Ray& ray) const;

  // Frame time: the duration of the current frame and the time since the scene started.
  float deltaTime() const { return deltaTime_; }
  double time() const { return time_; }
  std::uint64_t frameCount() const { return frameCount_; }

  // Runs a routine at once until its first wait; it then resumes on later frames until it
  // ends, or is dropped when its owner is destroyed.
  void StartRoutine(Component& owner, Routine routine);
  size_t runningRoutines() const { return routines_.size(); }
  // Scene time until the soonest waiting routine may go on (0: at the next frame), or
  // infinity when none waits: a backend with nothing else to do may sleep that long.
  double SecondsUntilNextRoutine() const;
  // Something on screen moved in this frame and has not come to rest (a glide, a tween):
  // a backend must not sleep before the next frame. Forgotten at the start of each frame.
  void KeepFramesComing() { framesWanted_ = true; }
  bool framesWanted() const { return framesWanted_; }

  // Scene loading by name: builders are registered once; LoadScene replaces every object
  // at the end of the current frame, LoadSceneNow at once (between frames only).
  void RegisterScene(std::string name, Builder builder);
  void LoadScene(std::string name) { pendingLoad_ = std::move(name); }
  bool LoadSceneNow(const std::string& name);
  const std::string& sceneName() const { return sceneName_; }

  // Calls Start on every component that has not started yet (what the first frame of a
  // freshly loaded scene does before its updates).
  void RunStarts();
  // The same starts in the same order, stopping after any one of them once `enough` says
  // so: true when none is left. For a backend that spreads a scene's start over several
  // of its tasks; it must run nothing else on the scene until this says true (the next
  // call goes on where this one stopped, newly made components included, as RunStarts
  // would have).
  bool RunStartsUntil(const std::function<bool()>& enough);
  // The end-of-frame work (freeing destroyed objects, a requested scene load), for
  // backends that change the scene between frames.
  void FinishFrame() { EndOfFrame(); }
  // One frame: starts, updates, routines, then the end-of-frame work.
  void Tick(float deltaSeconds);
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);
  void SendApplicationQuit();

 private:
  friend class Component;
  friend class GameObject;
  struct RoutineEntry {
    std::weak_ptr<Component> owner;
    Routine routine;
    double wakeAt = 0;            // scene time at which it may go on
    std::uint64_t startFrame = 0;  // never resumed in the frame it waited in
  };
  void ForEachActiveComponent(const std::function<void(Component&)>& fn);
  void EndOfFrame();
  void FreeDestroyed();
  bool AnyStartLeft(size_t object, size_t component) const;
  void Clear();
  void MarkDestroyed(GameObject& object);
  void ResumeRoutines();
  std::shared_ptr<Component> SharedOf(Component& c) const;
  const std::vector<Component*>& Indexed(std::type_index type) const;

  inline static thread_local Scene* driven_ = nullptr;
  SceneServices services_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  // The few objects that act and the ones the ray can hit, in the order they got such a
  // component, so frames and ray casts need not walk every UI element.
  std::vector<GameObject*> behaviours_;
  std::vector<GameObject*> colliders_;
  // The components of each type FindAll was asked for (final types only), in the order
  // they were attached.
  mutable std::vector<std::pair<std::type_index, std::vector<Component*>>> indexes_;
  std::vector<RoutineEntry> routines_;
  std::map<std::string, Builder, std::less<>> builders_;
  std::unordered_map<std::type_index, std::weak_ptr<Component>> managers_;
  std::optional<std::string> pendingLoad_;
  std::string sceneName_;
  Input input_;
  Effects effects_;
  Camera* mainCamera_ = nullptr;
  float deltaTime_ = 0;
  double time_ = 0;
  std::uint64_t frameCount_ = 0;
  bool anyDestroyed_ = false;
  bool framesWanted_ = false;
  size_t destroyedCount_ = 0;  // marked since the last end of frame
  std::pair<size_t, size_t> startsAt_{};  // the behaviour and component a RunStartsUntil stopped before
  std::uint64_t structureVersion_ = 0;
};

}  // namespace qm
