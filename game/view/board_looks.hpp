#pragma once
// What the scene and a renderer agree on about the board: the meshes an object may
// name, the looks (material and picture names) a renderer knows how to paint, the cell
// block's size, and where the game places the line's pieces relative to the cells. The
// scene (app/) picks from these names and gives them colours; a renderer (backends/sdl/)
// paints them. Both sides read this one list, so a name cannot drift on one side only.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/math.hpp"

namespace qm::board {

// Meshes of the board's objects.
inline constexpr std::string_view kCellMesh = "cell";
inline constexpr std::string_view kStartDotMesh = "dot";
inline constexpr std::string_view kSegmentMesh = "segment";
inline constexpr std::string_view kHintMesh = "hint";
inline constexpr std::string_view kHeadMesh = "head";
// The finger view: the close-up's frame and the two markers.
inline constexpr std::string_view kFingerPanelMesh = "fingerPanel";
inline constexpr std::string_view kFingerMesh = "finger";
inline constexpr std::string_view kUnderFingerMesh = "underFinger";
// The close-up camera over the touched square, by object name: the frame shows the board
// under it, magnified.
inline constexpr std::string_view kFingerCameraName = "fingerCamera";

// A cell is a block centred on its object's position, a little narrower than a grid
// square so neighbouring cells read as separate tiles. The game stands the cells' objects
// at kCellHeight, so the top lies just under the height it puts the line, the start dot
// and the hint marks at, and they sit on the cell a player sees them on; the cell's
// collider is the same box, so the touch ray that meets a drawn top lands on that cell.
inline constexpr Vec3 kCellBlockSize{0.94f, 1.0f, 0.94f};
inline constexpr float kCellTopAbove = kCellBlockSize.y / 2;
inline constexpr float kCellHeight = -0.2f;
// The height of the cells' tops.
inline constexpr float kCellTop = kCellHeight + kCellTopAbove;

// A line segment stands this far from the centre of the cell it enters, towards the
// cell it came from; a hint mark this far from the centre of the cell it shows.
inline constexpr float kSegmentBack = 0.15f;
inline constexpr float kHintBack = 0.4f;

// The drawings a head can wear. The catalogue names one per head; the material the
// scene gives that head carries the look's name below, and game/art paints each look.
enum class HeadLook {
  Ruby, Amber, Citrine, Emerald, Turquoise, Amethyst, Sapphire, Pearl,
  Star, Heart, Moon, Snowflake, Clover, Flame, Crown, Diamond, Bolt,
  Fox, Owl, Frog, Penguin, Bee, Ladybird, Rabbit, Whale, Octopus,
};

// The pictures a background can show, by the picture name the canvas image carries.
enum class BackgroundPicture { NightSky, Dawn, Forest, Ocean, Desert, Aurora, Blossom };

template <class Look>
struct NamedLook {
  Look look;
  std::string_view name;
};

// Each look's material or picture name. A row's place is its look's value (checked
// below), so a name is found from its look without a search; a look given no row fails
// the catalogue's build, which asks for the row of every look it uses.
inline constexpr std::array<NamedLook<HeadLook>, 26> kHeadLooks{{
    {HeadLook::Ruby, "HeadRuby"},           {HeadLook::Amber, "HeadAmber"},
    {HeadLook::Citrine, "HeadCitrine"},     {HeadLook::Emerald, "HeadEmerald"},
    {HeadLook::Turquoise, "HeadTurquoise"}, {HeadLook::Amethyst, "HeadAmethyst"},
    {HeadLook::Sapphire, "HeadSapphire"},   {HeadLook::Pearl, "HeadPearl"},
    {HeadLook::Star, "HeadStar"},           {HeadLook::Heart, "HeadHeart"},
    {HeadLook::Moon, "HeadMoon"},           {HeadLook::Snowflake, "HeadSnowflake"},
    {HeadLook::Clover, "HeadClover"},       {HeadLook::Flame, "HeadFlame"},
    {HeadLook::Crown, "HeadCrown"},         {HeadLook::Diamond, "HeadDiamond"},
    {HeadLook::Bolt, "HeadBolt"},           {HeadLook::Fox, "HeadFox"},
    {HeadLook::Owl, "HeadOwl"},             {HeadLook::Frog, "HeadFrog"},
    {HeadLook::Penguin, "HeadPenguin"},     {HeadLook::Bee, "HeadBee"},
    {HeadLook::Ladybird, "HeadLadybird"},   {HeadLook::Rabbit, "HeadRabbit"},
    {HeadLook::Whale, "HeadWhale"},         {HeadLook::Octopus, "HeadOctopus"},
}};
inline constexpr std::array<NamedLook<BackgroundPicture>, 7> kBackgroundPictures{{
    {BackgroundPicture::NightSky, "bg_night_sky"},
    {BackgroundPicture::Dawn, "bg_dawn"},
    {BackgroundPicture::Forest, "bg_forest"},
    {BackgroundPicture::Ocean, "bg_ocean"},
    {BackgroundPicture::Desert, "bg_desert"},
    {BackgroundPicture::Aurora, "bg_aurora"},
    {BackgroundPicture::Blossom, "bg_blossom"},
}};

template <class Look, std::size_t N>
constexpr bool RowsInLookOrder(const std::array<NamedLook<Look>, N>& rows) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(rows[i].look) != i) return false;
  return true;
}
static_assert(RowsInLookOrder(kHeadLooks));
static_assert(RowsInLookOrder(kBackgroundPictures));

// The look a material or picture name names; none for a name of no look.
template <class Look, std::size_t N>
constexpr std::optional<Look> LookNamed(const std::array<NamedLook<Look>, N>& rows, std::string_view name) {
  for (const NamedLook<Look>& row : rows)
    if (row.name == name) return row.look;
  return std::nullopt;
}

constexpr std::string_view NameOf(HeadLook look) { return kHeadLooks[static_cast<std::size_t>(look)].name; }
constexpr std::string_view NameOf(BackgroundPicture picture) {
  return kBackgroundPictures[static_cast<std::size_t>(picture)].name;
}

// Icons of the canvas, by picture name: drawn by the renderer beside the texts they
// belong to (the coin count, the hint's price, the rewarded videos, the sound switch).
inline constexpr std::string_view kIconCoin = "icon_coin";
inline constexpr std::string_view kIconBulb = "icon_bulb";
inline constexpr std::string_view kIconVideo = "icon_video";
inline constexpr std::string_view kIconSpeaker = "icon_speaker";
inline constexpr std::string_view kIconSpeakerOff = "icon_speaker_off";
inline constexpr std::string_view kIconPeek = "icon_peek";
// The game-services buttons (achievements, leaderboard), the developer's debug log, and
// the finger that shows a new player the rule.
inline constexpr std::string_view kIconTrophy = "icon_trophy";
inline constexpr std::string_view kIconPodium = "icon_podium";
inline constexpr std::string_view kIconBug = "icon_bug";
inline constexpr std::string_view kIconFinger = "icon_finger";
inline constexpr std::array<std::string_view, 10> kIcons{kIconCoin,       kIconBulb, kIconVideo,  kIconSpeaker, kIconSpeakerOff,
                                                         kIconPeek,       kIconTrophy, kIconPodium, kIconBug,   kIconFinger};

}  // namespace qm::board
