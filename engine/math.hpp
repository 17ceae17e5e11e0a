#pragma once
// Small vector types of the game world. Grid positions are Vec2 (x = column, y = row)
// holding whole numbers only, so comparing them with == is exact.
#include <cmath>

namespace qm {

struct Vec2 {
  float x = 0, y = 0;
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend constexpr bool operator==(Vec3, Vec3) = default;
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
};

constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }
inline Vec3 Normalized(Vec3 v) {
  const float len = Length(v);
  return len > 0 ? v * (1.0f / len) : v;
}

inline constexpr float kPi = 3.14159265358979323846f;
constexpr float Radians(float degrees) { return degrees * kPi / 180.0f; }

// An RGBA colour with components from 0 to 1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend constexpr bool operator==(Color, Color) = default;
};

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

}  // namespace qm
