#pragma once
// Helpers that lay out the canvas of the scene: rectangles in the 1080 x 1920 reference
// canvas, panels, labels and controls wired to one operation.
#include <functional>
#include <string>

#include "engine/scene.hpp"
#include "engine/ui.hpp"

namespace qm {

// Builds the canvas part of the scene: rectangles in the 1080 x 1920 reference canvas.
class CanvasBuilder {
 public:
  explicit CanvasBuilder(Scene& scene) : scene_(scene) {}

  GameObject& Rect(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 position, Vec2 size) {
    GameObject& o = scene_.CreateObject(name, parent);
    auto& rect = o.AddComponent<RectTransform>();
    rect.anchor = anchor;
    rect.position = position;
    rect.size = size;
    return o;
  }
  GameObject& Panel(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 position, Vec2 size,
                    Color color) {
    GameObject& o = Rect(name, parent, anchor, position, size);
    o.AddComponent<Image>().color = color;
    return o;
  }
  Text& Label(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 position, Vec2 size,
              const std::string& text, int fontSize, Color color = {1, 1, 1, 1}) {
    GameObject& o = Rect(name, parent, anchor, position, size);
    Text& t = o.AddComponent<Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.color = color;
    return t;
  }
  // A control: a coloured rectangle with a caption that calls one operation.
  GameObject& Control(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 position, Vec2 size,
                      const std::string& operation, std::function<void()> onClick, const std::string& caption,
                      Color color = {0.18f, 0.55f, 0.95f, 1}) {
    GameObject& o = Panel(name, parent, anchor, position, size, color);
    Button& b = o.AddComponent<Button>();
    b.operation = operation;
    b.onClick = std::move(onClick);
    if (!caption.empty()) Label(name + "Caption", &o, {0.5f, 0.5f}, {0, 0}, size, caption, 44).display = true;
    return o;
  }
  // A picture drawn by the renderer (an icon), tinted by `color`.
  GameObject& Picture(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 position, Vec2 size,
                      std::string_view picture, Color color = {1, 1, 1, 1}) {
    GameObject& o = Rect(name, parent, anchor, position, size);
    Image& image = o.AddComponent<Image>();
    image.picture = std::string(picture);
    image.color = color;
    return o;
  }

 private:
  Scene& scene_;
};

}  // namespace qm
