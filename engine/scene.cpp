/*
 * Keeps a set of game objects and drives them frame by frame. Tick is the main path: it moves time
 * on, starts new components, updates the started ones, resumes waiting routines, advances effects,
 * then frees what was destroyed and carries out a requested load. Attach sorts objects into side
 * lists of behaviours, colliders and component types; these hold plain pointers, so FreeDestroyed
 * and Clear must keep them in step with the objects. Destroying only marks an object until the end
 * of the frame. The frame, event and load calls hold a Driving guard, which is how Current finds
 * the right scene.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "engine/clock.hpp"
#include "engine/console.hpp"

namespace qm {

namespace {

// Every scene alive in the process, for the lookups made outside any drive (a test body,
// a tool reading the state): they have an answer only while it is unambiguous.
std::mutex liveScenesMutex;
std::vector<Scene*> liveScenes;

}  // namespace

Scene* Scene::Current() {
  // The driven scene is thread-local, so this check needs no lock; only the fallback reads the
  // shared list.
  if (driven_) return driven_;
  const std::lock_guard lock(liveScenesMutex);
  return liveScenes.size() == 1 ? liveScenes.front() : nullptr;
}

// Works only after Attach has set the owner, so a component's constructor must not call it.
Scene& Component::scene() const { return owner_->scene(); }

// Looks at the active flags only; a destroyed object can still count as active here, so callers
// test for that separately.
bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

GameObject* GameObject::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// The one place that enters objects and components into the scene's side lists. Objects of a
// template are left out of them, which is why a template is never updated or hit by a ray.
void GameObject::Attach(std::shared_ptr<Component> c) {
  c->owner_ = this;
  ++scene_->structureVersion_;
  if (!template_) {
    // An object is listed once however many colliders it has, because Raycast walks all its
    // components anyway.
    if (!hasCollider_ && dynamic_cast<BoxCollider*>(c.get())) {
      hasCollider_ = true;
      scene_->colliders_.push_back(this);
    }
    if (!hasBehaviour_ && !c->plainData_) {
      hasBehaviour_ = true;
      scene_->behaviours_.push_back(this);
    }
    // Taking typeid of a reference to a polymorphic object yields the type it was created as,
    // which is the key the indexes use.
    const Component& added = *c;
    // Only types already searched for have a list; for the others, Indexed gathers the components
    // at the first search.
    for (auto& [type, list] : scene_->indexes_)
      if (type == typeid(added)) list.push_back(c.get());
  }
  // Must stay last, since it moves from the pointer that the steps above read.
  components_.push_back(std::move(c));
}

// ---------------------------------------------------------------------------- camera

Vec3 Camera::Forward() const {
  const float p = Radians(pitchDegrees), y = Radians(yawDegrees);
  return {std::sin(y) * std::cos(p), -std::sin(p), std::cos(y) * std::cos(p)};
}
Vec3 Camera::Right() const {
  const float y = Radians(yawDegrees);
  return {std::cos(y), 0, -std::sin(y)};
}
// Forward and Right are perpendicular unit vectors, so their cross product already has length 1.
Vec3 Camera::Up() const { return Cross(Forward(), Right()); }

Ray Camera::ScreenPointToRay(Vec2 screen) const {
  const float aspect = static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight);
  const float tanHalf = std::tan(Radians(verticalFovDegrees) / 2);
  // Maps pixels to -1..1, with y flipped because screen y grows downwards. On 1080 x 1920, pixel
  // (0, 0) becomes (-1, 1) and pixel (540, 960) becomes (0, 0), whose ray is exactly Forward.
  const float nx = 2 * screen.x / static_cast<float>(pixelWidth) - 1;
  const float ny = 1 - 2 * screen.y / static_cast<float>(pixelHeight);
  const Vec3 dir = Forward() + Right() * (nx * tanHalf * aspect) + Up() * (ny * tanHalf);
  return {gameObject().position, Normalized(dir)};
}

std::optional<Vec2> Camera::WorldToScreenPoint(Vec3 world) const {
  const Vec3 v = world - gameObject().position;
  const float depth = Dot(v, Forward());
  // Rejecting small depths also keeps the divisions below away from zero as long as nearClip is
  // positive.
  if (depth <= nearClip) return std::nullopt;
  const float aspect = static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight);
  const float tanHalf = std::tan(Radians(verticalFovDegrees) / 2);
  // The inverse of ScreenPointToRay: dividing by the half-extent of the view at this depth gives
  // -1..1 inside the screen. Points beyond its edges are still returned, with coordinates outside
  // the pixel range.
  const float nx = Dot(v, Right()) / (depth * tanHalf * aspect);
  const float ny = Dot(v, Up()) / (depth * tanHalf);
  return Vec2{(nx + 1) / 2 * static_cast<float>(pixelWidth),
              (1 - ny) / 2 * static_cast<float>(pixelHeight)};
}

// ----------------------------------------------------------------------------- scene

const Settings& Scene::settings() const {
  static const Settings none;
  return services_.settings ? *services_.settings : none;
}

Scene::Scene(SceneServices services) : services_(services) {
  // Checked before the scene is listed, so a constructor that throws leaves no entry in
  // liveScenes.
  if (!services_.console || !services_.prefs || !services_.clock)
    throw std::invalid_argument("a scene needs a console, a preference store and a clock");
  effects_.onCue = [this](const SoundCue& cue) { Trace("sound", cue.name); };
  const std::lock_guard lock(liveScenesMutex);
  liveScenes.push_back(this);
}

Scene::~Scene() {
  {
    // Components may reach their managers while they are freed.
    const Driving driving(*this);
    Clear();
  }
  // The guard has put back whatever was driven before; if that was this scene, the pointer would
  // outlive it.
  if (driven_ == this) driven_ = nullptr;
  const std::lock_guard lock(liveScenesMutex);
  std::erase(liveScenes, this);
}

// Empties the scene but keeps its registered builders, time and frame count. Components are
// released while every game object still exists, so a destructor can still reach its owner.
void Scene::Clear() {
  routines_.clear();
  effects_.Clear();
  effects_.SetSoundOn(false);
  managers_.clear();
  mainCamera_ = nullptr;
  // Children first, so no freed object is ever reachable through a parent pointer.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) (*it)->components_.clear();
  behaviours_.clear();
  colliders_.clear();
  indexes_.clear();
  destroyedCount_ = 0;
  // Counted up rather than reset, so a search result cached before the clearing can't match the
  // new scene's version.
  ++structureVersion_;
  objects_.clear();
  templates_.clear();
  anyDestroyed_ = false;
}

GameObject& Scene::CreateObject(std::string name, GameObject* parent) {
  // Children of a template are part of the template.
  auto& store = parent && parent->template_ ? templates_ : objects_;
  // The constructor is private to GameObject and its friend Scene, so make_unique could not call
  // it. Holding objects by pointer keeps references to them valid while the vector grows.
  store.push_back(std::unique_ptr<GameObject>(new GameObject(*this, std::move(name))));
  GameObject& o = *store.back();
  // Has to be set before any component is added, because Attach decides by it whether to list the
  // object.
  o.template_ = parent && parent->template_;
  if (parent) SetParent(o, parent);
  return o;
}

GameObject& Scene::CreateTemplate(std::string name) {
  templates_.push_back(std::unique_ptr<GameObject>(new GameObject(*this, std::move(name))));
  templates_.back()->template_ = true;
  return *templates_.back();
}

// Changes the links only: positions are world positions, so the object stays where it is. The new
// parent must not be the object itself or one of its descendants, or walks up the parents would
// never end.
void Scene::SetParent(GameObject& object, GameObject* parent) {
  if (object.parent_) {
    auto& siblings = object.parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), &object));
  }
  object.parent_ = parent;
  if (parent) parent->children_.push_back(&object);
}

// Copies depth first, each child through the same call. Under a template parent the copy becomes
// part of that template, as CreateObject decides.
GameObject& Scene::Instantiate(const GameObject& original, Vec3 position, GameObject* parent) {
  GameObject& copy = CreateObject(original.name, parent);
  copy.tag = original.tag;
  copy.position = position;
  copy.localScale = original.localScale;
  copy.rotationY = 0;
  copy.mesh = original.mesh;
  copy.material = original.material;
  copy.active_ = original.active_;
  for (const auto& c : original.components_)
    if (auto clone = c->Clone()) copy.Attach(std::shared_ptr<Component>(std::move(clone)));
  for (const GameObject* child : original.children_) {
    // Children keep their offset from the copied object.
    GameObject& cc = Instantiate(*child, position + (child->position - original.position), &copy);
    // The nested call reset the turn to 0, so it is restored afterwards; only the topmost copy
    // keeps 0.
    cc.rotationY = child->rotationY;
  }
  return copy;
}

void Scene::MarkDestroyed(GameObject& object) {
  // Stops a second mark from being counted twice; FreeDestroyed relies on the exact number to end
  // its search.
  if (object.destroyed_) return;
  object.destroyed_ = true;
  // Templates live in their own list, which FreeDestroyed doesn't walk, so counting them would
  // make it search for objects it can't find.
  if (!object.template_) ++destroyedCount_;
  for (GameObject* child : object.children_) MarkDestroyed(*child);
}

void Scene::Destroy(GameObject& object) {
  MarkDestroyed(object);
  anyDestroyed_ = true;
}

void Scene::DestroyChildren(GameObject& parent) {
  // Destroy leaves the children list untouched, so looping over it directly is fine; unlinking
  // happens in FreeDestroyed.
  for (GameObject* child : parent.children_) Destroy(*child);
}

// Skipping marked objects lets a replacement with the same name be found in the frame in which the
// old one was destroyed.
GameObject* Scene::Find(std::string_view name) const {
  for (const auto& o : objects_)
    if (!o->destroyed_ && o->name == name) return o.get();
  return nullptr;
}

GameObject* Scene::FindShown(std::string_view name) const {
  for (const auto& o : objects_)
    if (!o->destroyed_ && !o->template_ && o->name == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

Camera* Scene::mainCamera() const { return mainCamera_; }

namespace {

// Slab test of a ray against an axis-aligned box; the entry distance, or nullopt.
std::optional<float> RayBox(Vec3 o, Vec3 d, Vec3 lo, Vec3 hi) {
  // Starting at 0 rules out boxes behind the origin and makes a ray that begins inside a box hit
  // at distance 0.
  float tmin = 0, tmax = std::numeric_limits<float>::infinity();
  const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
  const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; ++a) {
    // The ray runs parallel to this pair of faces: it misses if it starts outside them, and
    // otherwise they set no limit. This also avoids dividing by zero.
    if (std::fabs(ds[a]) < 1e-12f) {
      if (os[a] < los[a] || os[a] > his[a]) return std::nullopt;
      continue;
    }
    // Distances to the two faces, ordered so that the nearer comes first. From z = 5 looking along
    // -z at a box from -1 to 1 they are 6 and 4, swapped to enter at 4 and leave at 6.
    float t1 = (los[a] - os[a]) / ds[a], t2 = (his[a] - os[a]) / ds[a];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  return tmin;
}

}  // namespace

// Tests every collider and keeps the nearest hit. Distances are in multiples of the ray's
// direction, so they are world units only when that has length 1, as ScreenPointToRay provides.
std::optional<RaycastHit> Scene::Raycast(const Ray& ray) const {
  std::optional<RaycastHit> best;
  for (GameObject* o : colliders_) {
    if (o->destroyed_ || !o->activeInHierarchy()) continue;
    for (const auto& c : o->components_) {
      auto* box = dynamic_cast<BoxCollider*>(c.get());
      if (!box) continue;
      // Work in the box's frame: undo the object's turn about the vertical axis.
      const float a = -Radians(o->rotationY), ca = std::cos(a), sa = std::sin(a);
      auto turn = [&](Vec3 v) { return Vec3{ca * v.x + sa * v.z, v.y, -sa * v.x + ca * v.z}; };
      const Vec3 centre = o->position + box->center;
      // The absolute scale keeps lo below hi when an object is mirrored by a negative scale.
      const Vec3 half{box->size.x * std::fabs(o->localScale.x) / 2,
                      box->size.y * std::fabs(o->localScale.y) / 2,
                      box->size.z * std::fabs(o->localScale.z) / 2};
      const Vec3 lo = centre - half, hi = centre + half;
      // Turning the ray about the box's centre instead of turning the box allows the plain
      // axis-aligned test. A rotation keeps lengths, so the distance found also holds for the
      // original ray, from which the hit point is taken.
      const Vec3 origin = turn(ray.origin - centre) + centre;
      const Vec3 dir = turn(ray.direction);
      if (auto t = RayBox(origin, dir, lo, hi); t && (!best || *t < best->distance))
        best = RaycastHit{o, box, ray.origin + ray.direction * *t, *t};
    }
  }
  return best;
}

// Finds the shared pointer behind a plain reference, so a routine can hold its owner weakly.
std::shared_ptr<Component> Scene::SharedOf(Component& c) const {
  for (const auto& sp : c.owner_->components_)
    if (sp.get() == &c) return sp;
  return nullptr;
}

void Scene::StartRoutine(Component& owner, Routine routine) {
  if (!routine.valid()) return;
  if (!routine.Resume()) return;  // ended before its first wait
  // The routine has already run up to its first wait, so the wait counts from the current scene
  // time.
  const double wakeAt = time_ + routine.requestedWait();
  routines_.push_back({SharedOf(owner), std::move(routine), wakeAt, frameCount_});
}

double Scene::SecondsUntilNextRoutine() const {
  double soonest = std::numeric_limits<double>::infinity();
  for (const RoutineEntry& r : routines_)
    if (r.routine.valid()) soonest = std::min(soonest, std::max(0.0, r.wakeAt - time_));
  return soonest;
}

// Runs after the updates. A routine goes on even while its owner is inactive; only a freed or
// destroyed owner ends it.
void Scene::ResumeRoutines() {
  // Routines started while resuming are appended and wait for a later frame; a tiny
  // tolerance absorbs the rounding of summed frame times (6 frames of 1/60 s are 0.1 s).
  constexpr double kTolerance = 1e-6;
  const size_t count = routines_.size();
  for (size_t i = 0; i < count; ++i) {
    RoutineEntry& r = routines_[i];
    if (!r.routine.valid()) continue;
    const auto owner = r.owner.lock();
    if (!owner || owner->owner_->destroyed_) {
      r.routine = Routine{};
      continue;
    }
    // The frame check makes even a wait of 0 seconds last until the next frame.
    if (r.startFrame == frameCount_ || time_ + kTolerance < r.wakeAt) continue;
    // Moved out first, because resuming may start other routines and reallocate the vector, which
    // would invalidate r. If the routine ends here it isn't put back, and its slot is swept up
    // below.
    Routine current = std::move(r.routine);
    if (current.Resume()) {
      RoutineEntry& again = routines_[i];  // the vector may have grown meanwhile
      again.wakeAt = time_ + current.requestedWait();
      again.startFrame = frameCount_;
      again.routine = std::move(current);
    }
  }
  std::erase_if(routines_, [](const RoutineEntry& r) { return !r.routine.valid(); });
}

void Scene::ForEachActiveComponent(const std::function<void(Component&)>& fn) {
  // Index loop: components may create objects while being called.
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    GameObject* o = behaviours_[i];
    if (o->destroyed_ || !o->activeInHierarchy()) continue;
    for (size_t j = 0; j < o->components_.size(); ++j) {
      if (o->components_[j]->plainData_) continue;
      const std::shared_ptr<Component> keep = o->components_[j];  // it may destroy itself
      fn(*keep);
    }
  }
}

// The list's size is read anew at each step, so objects that a Start creates are normally started
// in this same pass.
void Scene::RunStarts() {
  const Driving driving(*this);
  ForEachActiveComponent([](Component& c) {
    if (c.started_) return;
    // Set before the call, so a nested pass over the starts can't start the component twice.
    c.started_ = true;
    c.Start();
  });
}

bool Scene::RunStartsUntil(const std::function<bool()>& enough) {
  const Driving driving(*this);
  // On from where the last call stopped, as RunStarts's one loop would have gone on: a
  // component that a start made active behind that point waits for the next frame's
  // starts there, so it does here.
  for (auto& [i, j] = startsAt_; i < behaviours_.size(); ++i, j = 0) {
    GameObject* o = behaviours_[i];
    if (o->destroyed_ || !o->activeInHierarchy()) continue;
    for (; j < o->components_.size(); ++j) {
      Component& c = *o->components_[j];
      if (c.plainData_ || c.started_) continue;
      const std::shared_ptr<Component> keep = o->components_[j];  // it may destroy itself
      c.started_ = true;
      c.Start();
      if (enough()) {
        ++j;
        // Looks ahead so that the last start reports completion at once, instead of needing one
        // more call that does nothing.
        if (AnyStartLeft(i, j)) return false;
        startsAt_ = {};
        return true;
      }
    }
  }
  startsAt_ = {};
  return true;
}

bool Scene::AnyStartLeft(size_t object, size_t component) const {
  // The component offset applies to the first object only; later ones are searched from 0.
  for (size_t i = object; i < behaviours_.size(); ++i, component = 0) {
    const GameObject* o = behaviours_[i];
    if (o->destroyed_ || !o->activeInHierarchy()) continue;
    for (size_t j = component; j < o->components_.size(); ++j)
      if (!o->components_[j]->plainData_ && !o->components_[j]->started_) return true;
  }
  return false;
}

void Scene::Tick(float deltaSeconds) {
  const Driving driving(*this);
  deltaTime_ = deltaSeconds;
  time_ += deltaSeconds;
  ++frameCount_;
  framesWanted_ = false;
  services_.clock->Advance(deltaSeconds);
  RunStarts();
  ForEachActiveComponent([](Component& c) {
    // Components made during the updates haven't started yet, so they get their first Update in
    // the next frame, after Start.
    if (c.started_) c.Update();
  });
  ResumeRoutines();
  effects_.Advance(time_);
  EndOfFrame();
}

void Scene::SendApplicationPause(bool paused) {
  const Driving driving(*this);
  // Unlike Update, the app events also reach components that have not started yet.
  ForEachActiveComponent([paused](Component& c) { c.OnApplicationPause(paused); });
  EndOfFrame();
}
void Scene::SendApplicationFocus(bool focused) {
  const Driving driving(*this);
  ForEachActiveComponent([focused](Component& c) { c.OnApplicationFocus(focused); });
  EndOfFrame();
}
void Scene::SendApplicationQuit() {
  const Driving driving(*this);
  ForEachActiveComponent([](Component& c) { c.OnApplicationQuit(); });
  EndOfFrame();
}

// Builds a type's list at its first search, even if empty, so later searches skip the full walk.
// It can include destroyed objects, which FindAll filters out. The returned reference lasts only
// until another type is first indexed, since that may reallocate the outer vector.
const std::vector<Component*>& Scene::Indexed(std::type_index type) const {
  for (const auto& [indexed, list] : indexes_)
    if (indexed == type) return list;
  std::vector<Component*> list;
  for (const auto& o : objects_)
    for (const auto& c : o->components_) {
      const Component& each = *c;
      if (std::type_index(typeid(each)) == type) list.push_back(c.get());
    }
  indexes_.emplace_back(type, std::move(list));
  return indexes_.back().second;
}

void Scene::FreeDestroyed() {
  if (!anyDestroyed_) return;
  anyDestroyed_ = false;
  // What a frame destroys is nearly always what recent frames made (the line's segments),
  // so look for it from the newest object backwards and compact only from there.
  size_t first = objects_.size();
  // With 1000 objects of which 997 and 999 are marked, the loop visits 999, 998 and 997 and stops
  // with first = 997, so only three entries are compacted.
  for (size_t i = objects_.size(), seen = 0; i-- > 0 && seen < destroyedCount_;)
    if (objects_[i]->destroyed_) {
      ++seen;
      first = i;
    }
  destroyedCount_ = 0;
  for (size_t i = first; i < objects_.size(); ++i) {
    GameObject* o = objects_[i].get();
    // Only a surviving parent needs its child list corrected; a destroyed one goes away in the
    // same sweep.
    if (o->destroyed_ && o->parent_ && !o->parent_->destroyed_) {
      auto& siblings = o->parent_->children_;
      siblings.erase(std::find(siblings.begin(), siblings.end(), o));
    }
    if (o->destroyed_ && !indexes_.empty())
      for (const auto& c : o->components_) {
        const Component& gone = *c;
        for (auto& [type, list] : indexes_)
          if (type == typeid(gone)) std::erase(list, c.get());
      }
  }
  // This and the two list clean-ups below read the destroyed flag through plain pointers, so they
  // must come before the objects are freed.
  if (mainCamera_ && mainCamera_->owner_->destroyed_) mainCamera_ = nullptr;
  const auto gone = [](const GameObject* o) { return o->destroyed_; };
  std::erase_if(behaviours_, gone);
  std::erase_if(colliders_, gone);
  const auto kept = std::remove_if(objects_.begin() + static_cast<std::ptrdiff_t>(first), objects_.end(),
                                   [](const std::unique_ptr<GameObject>& o) { return o->destroyed_; });
  objects_.erase(kept, objects_.end());
  ++structureVersion_;
}

void Scene::EndOfFrame() {
  const Driving driving(*this);
  FreeDestroyed();
  if (pendingLoad_) {
    // Taken out and reset before loading, so a load requested by the new scene's builder or starts
    // is kept for the next end of frame.
    const std::string name = std::move(*pendingLoad_);
    pendingLoad_.reset();
    // A loaded scene starts at once, so the frame after a restart already shows it.
    if (LoadSceneNow(name)) {
      RunStarts();
      FreeDestroyed();
    }
  }
}

void Scene::RegisterScene(std::string name, Builder builder) {
  builders_[std::move(name)] = std::move(builder);
}

bool Scene::LoadSceneNow(const std::string& name) {
  // Looked up before anything is cleared, so an unknown name logs an error and leaves the current
  // scene as it was.
  const auto it = builders_.find(name);
  if (it == builders_.end()) {
    console().Error("Scene '" + name + "' couldn't be loaded");
    return false;
  }
  const Driving driving(*this);
  Clear();
  sceneName_ = name;
  it->second(*this);
  return true;
}

}  // namespace qm
