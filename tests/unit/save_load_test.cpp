// The save record and its local store, inside the real main scene: the record's text,
// what a start-up makes of every kind of stored text, when a save is asked for, and what
// happens when the store cannot keep a write.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <sstream>

#include "app/main_scene.hpp"
#include "game/core/game_manager.hpp"
#include "game/persistence/save_load_manager.hpp"
#include "engine/clock.hpp"
#include "backends/headless/transcript_console.hpp"
#include "engine/prefs.hpp"
#include "engine/scene.hpp"

namespace qm {
namespace {

const Data kFirstRun{1,
                     0,
                     "Head_007",
                     {"Head_007"},
                     "LineColor_007",
                     {"LineColor_007"},
                     "BG_000",
                     {"BG_000"}};

// ------------------------------------------------------------------- the record's text

TEST(RecordText, IsCompactInFieldOrderAsciiAndReadsBack) {
  const Data record{326, -4, "Head_101", {"Head_007", "Head_101", "Head_003"}, "LineColor_002",
                    {"LineColor_002"}, "BG_003", {}};
  const std::string text = SaveLoadManager::ToJsonText(record);
  EXPECT_EQ(text,
            R"({"currentLevel":326,"coins":-4,"currentHead":"Head_101","purchasedHeads":["Head_007","Head_101",)"
            R"("Head_003"],"currentLineColor":"LineColor_002","purchasedLineColors":["LineColor_002"],)"
            R"("currentBackground":"BG_003","purchasedBackgrounds":[]})");
  EXPECT_EQ(SaveLoadManager::ParseJsonText(text), record);
  EXPECT_EQ(SaveLoadManager::ToJsonText(Data{}),
            R"({"currentLevel":0,"coins":0,"currentHead":"","purchasedHeads":[],"currentLineColor":"",)"
            R"("purchasedLineColors":[],"currentBackground":"","purchasedBackgrounds":[]})");

  // The cloud copy stores one byte per character, so even a text that is not ASCII must
  // leave the text ASCII, and still read back as itself.
  const Data odd{INT_MAX, INT_MIN, "Head_\xC3\xA9", {}, "\"quoted\\\"", {"LineColor_001"}, "", {}};
  const std::string oddText = SaveLoadManager::ToJsonText(odd);
  for (const char c : oddText) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << oddText;
  EXPECT_EQ(SaveLoadManager::ParseJsonText(oddText), odd);
}

// What the one parse makes of stored texts, the local record's and the cloud copy's alike.
struct ReadCase {
  const char* what;
  std::string text;
  std::optional<Data> record;  // nullopt: not a record
  const char* why;             // in the reason, or in the notes on fields left blank; "" for none
};

std::string Nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

TEST(RecordText, HostileTextsNeverCrashAndYieldWhatCanBeRead) {
  using namespace std::string_literals;
  const Data blank{};
  auto level = [](std::int32_t l, std::int32_t c = 0) { return Data{l, c, "", {}, "", {}, "", {}}; };
  const ReadCase cases[] = {
      {"empty object", "{}", blank, ""},
      {"keys in any order", R"({"coins":7,"currentLevel":4})", level(4, 7), ""},
      {"unknown keys are ignored", R"({"currentLevel":4,"bonus":{"x":[1,null]},"coins":7})", level(4, 7), ""},
      {"whitespace", "{\n  \"currentHead\" : \"Head_101\",\n  \"purchasedHeads\" : [ \"Head_101\" ]\n}\n",
       Data{0, 0, "Head_101", {"Head_101"}, "", {}, "", {}}, ""},
      {"32-bit extremes", R"({"currentLevel":2147483647,"coins":-2147483648})", level(INT_MAX, INT_MIN), ""},
      // Not a record at all.
      {"empty text", "", std::nullopt, "not JSON"},
      {"blank text", "   ", std::nullopt, "not JSON"},
      {"not JSON", "not json", std::nullopt, "not JSON"},
      {"truncated", R"({"currentLevel":1,"coins":)", std::nullopt, "not JSON"},
      {"two documents", R"({"currentLevel":1} {"currentLevel":2})", std::nullopt, "not JSON"},
      {"a list", "[1,2]", std::nullopt, "a JSON array, not an object"},
      {"a string", R"("data")", std::nullopt, "a JSON string, not an object"},
      {"null", "null", std::nullopt, "a JSON null, not an object"},
      // A field that cannot be parsed on its own is lost alone.
      {"invalid UTF-8", "{\"currentLevel\":6,\"currentHead\":\"Head_\xFF\"}", level(6),
       "currentHead: a value that cannot be read"},
      {"NUL inside a string", "{\"currentHead\":\"Head\0_007\",\"coins\":4}"s, level(0, 4),
       "currentHead: a value that cannot be read"},
      {"a key that is not UTF-8", "{\"currentLevel\":6,\"\xFF\":1}", level(6), "a key: a value that cannot be read"},
      // The parser takes a NUL for the end of the text: what came before is read.
      {"NUL after the object", "{\"currentLevel\":3}\0{"s, level(3), ""},
      {"NUL inside the object", "{\"currentLevel\":3\0}"s, std::nullopt, "not JSON"},
      {"a number past any double", R"({"currentLevel":5,"coins":1e309})", level(5),
       "coins: a value that cannot be read"},
      {"past any double, cut short", R"({"currentLevel":5,"coins":1e309)", std::nullopt, "too large"},
      // Bounded before the parser sees it: a deep value once crashed every launch.
      {"nested 30,000 deep", R"({"currentLevel":12,"coins":)" + Nested(30'000) + "}", level(12),
       "coins: a value that cannot be read"},
      {"nested 30,000 deep, cut short", R"({"currentLevel":12,"coins":)" + Nested(30'000), std::nullopt,
       "more than 8 deep"},
      {"nested 100,000 deep, 200 KB", R"({"coins":)" + Nested(100'000) + "}", std::nullopt, "bytes long"},
      {"200 KB long", R"({"currentLevel":12,"pad":")" + std::string(200'000, 'x') + "\"}", std::nullopt,
       "bytes long, more than the 65536 allowed"},
      // A record with fields that cannot be read: those are left blank, the rest is kept.
      {"the level written as 12.0", R"({"currentLevel":12.0,"coins":5})", level(12, 5), ""},
      {"-0.0 is zero", R"({"coins":-0.0})", blank, ""},
      {"a fraction", R"({"currentLevel":3.5,"coins":5})", level(0, 5), "currentLevel: a JSON number with a fraction"},
      {"a level as text", R"({"currentLevel":"3","coins":5})", level(0, 5), "currentLevel: a JSON string"},
      {"a level as bool", R"({"currentLevel":true})", blank, "currentLevel: a JSON boolean"},
      {"one past int32", R"({"coins":2147483648,"currentLevel":2})", level(2), "coins: a JSON number out of range"},
      {"one below int32", R"({"coins":-2147483649})", blank, "coins: a JSON number out of range"},
      {"uint64 max", R"({"coins":18446744073709551615})", blank, "coins: a JSON number out of range"},
      {"past uint64", R"({"coins":99999999999999999999999})", blank, "coins: a JSON number out of range"},
      {"nested within the bound", R"({"coins":[[[[1]]]],"currentLevel":2})", level(2), "coins: a JSON array"},
      {"head null, backgrounds null",
       R"({"currentLevel":12,"coins":300,"currentHead":null,"currentBackground":"BG_003","purchasedBackgrounds":null})",
       Data{12, 300, "", {}, "", {}, "BG_003", {}}, "currentHead: a JSON null, not a string; purchasedBackgrounds: a JSON null"},
      {"a head as a number", R"({"currentHead":7})", blank, "currentHead: a JSON number"},
      {"a list as text", R"({"purchasedHeads":"Head_007"})", blank, "purchasedHeads: a JSON string, not a list"},
      {"a list as object", R"({"purchasedLineColors":{"0":"LineColor_007"}})", blank, "purchasedLineColors: a JSON object"},
      {"entries that are not identifiers are dropped",
       "{\"purchasedHeads\":[\"Head_101\",5,null,\"BG_001\",\"Head_1\",\"Head_\xC3\xA9\xC3\xA9\xC3\xA9\",\"Head_007\"]}",
       Data{0, 0, "", {"Head_101", "Head_007"}, "", {}, "", {}}, "purchasedHeads: 5 entries that are not"},
      {"non-ASCII in a text is kept", "{\"currentHead\":\"Head_\xC3\xA9\"}", Data{0, 0, "Head_\xC3\xA9", {}, "", {}, "", {}},
       ""},
      {"duplicate keys: the last one counts", R"({"currentLevel":3,"coins":1,"currentLevel":9})", level(9, 1), ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why = "stale";
    const auto read = SaveLoadManager::ParseJsonText(c.text, &why);
    EXPECT_EQ(read, c.record);
    if (*c.why == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // A reason describes, it never quotes: short, and printable ASCII whatever the text.
    EXPECT_LT(why.size(), 200u) << why;
    for (const char ch : why) ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << why;
  }
}

// --------------------------------------------------------------- the game and its store

// The store the file store is to the game, with writes that can be made to fail the way
// a full disk makes them fail: the value is kept in memory, but not made durable.
class FlakyStore final : public PreferenceStore {
 public:
  bool failWrites = false;
  int writes = 0;

  std::optional<std::string> GetString(std::string_view key) const override { return memory_.GetString(key); }
  bool SetString(std::string_view key, std::string_view text) override {
    ++writes;
    memory_.SetString(key, text);
    return !failWrites;
  }
  bool HasKey(std::string_view key) const override { return memory_.HasKey(key); }
  bool DeleteKey(std::string_view key) override { return memory_.DeleteKey(key); }
  std::optional<std::string> SetAside(std::string_view key, std::string_view text) override {
    if (failAsides) return std::nullopt;
    return memory_.SetAside(key, text);
  }
  bool failAsides = false;
  const auto& asides() const { return memory_.asides(); }

 private:
  MemoryPreferenceStore memory_;
};

struct Saves : ::testing::Test {
  std::ostringstream transcript;
  TranscriptConsole console{transcript};
  ManualLocalClock clock{{2026, 1, 20, 14, 5, 9, 0}};
  FlakyStore store;
  MaterialLibrary materials;
  std::unique_ptr<Scene> scene;

  // Builds the main scene on first use, or loads it again (a restart of the game over
  // the same store), and runs its start.
  void Start() {
    if (!scene) {
      SceneServices services;
      services.console = &console;
      services.prefs = &store;
      services.clock = &clock;
      services.trace = [this](std::string_view kind, std::string_view text) {
        transcript << kind << ": " << text << '\n';
      };
      scene = std::make_unique<Scene>(std::move(services));
      RegisterMainScene(*scene, materials);
    }
    scene->LoadSceneNow(kMainSceneName);
    scene->RunStarts();
    scene->FinishFrame();
  }
  GameManager& game() { return *GameManager::instance(); }
  SaveLoadManager& saves() { return *SaveLoadManager::instance(); }
  Data Progress() {
    const GameManager& g = game();
    return {g.currentLevel,     g.coins,           g.currentHead,           g.purchasedHeads,
            g.currentLineColor, g.purchasedLineColors, g.currentBackground, g.purchasedBackgrounds};
  }
  std::string Stored(std::string_view key = SaveLoadManager::SAVE_NAME) {
    return store.GetString(key).value_or("<none>");
  }
  std::string Take() {
    std::string s = transcript.str();
    transcript.str("");
    return s;
  }
};

struct StoredCase {
  const char* what;
  std::optional<std::string> stored;  // nullopt: no record
  Data loaded;                        // the progress once the game has started
  bool savedAtStart;                  // the first level's needSave asked for a save
};

// Every case starts the whole game over the stored text, so the first NewLevel's save
// decision is checked along with what Load made of the text.
TEST_F(Saves, StartUpMakesEveryStoredRecordPlayable) {
  const StoredCase cases[] = {
      {"no record: a first run", std::nullopt, kFirstRun, true},
      {"an empty object", "{}", kFirstRun, true},
      {"no head chosen or owned",
       R"({"currentLevel":3,"coins":50,"currentHead":"","purchasedHeads":[],"currentLineColor":"LineColor_002","purchasedLineColors":["LineColor_002"],"currentBackground":"BG_001","purchasedBackgrounds":["BG_001"]})",
       {3, 50, "Head_007", {"Head_007"}, "LineColor_002", {"LineColor_002"}, "BG_001", {"BG_001"}},
       false},
      {"a chosen head that is not owned",
       R"({"currentLevel":3,"coins":50,"currentHead":"Head_101","purchasedHeads":[],"currentLineColor":"LineColor_003","purchasedLineColors":[],"currentBackground":"BG_001","purchasedBackgrounds":["BG_001"]})",
       {3, 50, "Head_101", {"Head_101"}, "LineColor_003", {"LineColor_003"}, "BG_001", {"BG_001"}},
       false},
      {"no head chosen, the default owned",
       R"({"currentLevel":3,"coins":50,"currentHead":"","purchasedHeads":["Head_007"]})",
       {3, 50, "Head_007", {"Head_007", "Head_007"}, "LineColor_007", {"LineColor_007"}, "BG_000", {"BG_000"}},
       false},
      {"a chosen background that is not owned stays unowned",
       R"({"currentLevel":3,"coins":50,"currentHead":"Head_101","purchasedHeads":["Head_101"],"currentBackground":"BG_003","purchasedBackgrounds":[]})",
       {3, 50, "Head_101", {"Head_101"}, "LineColor_007", {"LineColor_007"}, "BG_003", {}},
       false},
      {"level 0", R"({"currentLevel":0,"coins":50})", {1, 50, "Head_007", {"Head_007"}, "LineColor_007", {"LineColor_007"}, "BG_000", {"BG_000"}}, true},
      {"a negative level and balance", R"({"currentLevel":-7,"coins":-20})", kFirstRun, true},
      {"an extra key",
       R"({"currentLevel":9,"hints":4,"coins":120,"currentHead":"Head_101","purchasedHeads":["Head_007","Head_101"]})",
       {9, 120, "Head_101", {"Head_007", "Head_101"}, "LineColor_007", {"LineColor_007"}, "BG_000", {"BG_000"}},
       false},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    store = FlakyStore{};
    scene.reset();
    if (c.stored) store.SetString(SaveLoadManager::SAVE_NAME, *c.stored);
    Start();
    EXPECT_EQ(Progress(), c.loaded);
    EXPECT_EQ(Stored(), c.savedAtStart ? SaveLoadManager::ToJsonText(c.loaded) : c.stored.value_or("<none>"));
    EXPECT_FALSE(saves().needSave());
    EXPECT_TRUE(store.asides().empty());
  }
}

TEST_F(Saves, LoadKeepsTheRecordAsReadAndLogsIt) {
  Start();
  // With no record nothing is read: the start values stay, the snapshot stays blank.
  store.DeleteKey(SaveLoadManager::SAVE_NAME);
  saves().SetData(Data{1, 0, "", {}, "", {}, "", {}});
  saves().data = saves().lastSaveData = Data{};
  Take();
  saves().Load();
  EXPECT_EQ(Take(), "debug: 20/14/05/09: Local load\n");
  EXPECT_EQ(Progress(), kFirstRun);
  EXPECT_EQ(saves().lastSaveData, Data{});
  EXPECT_TRUE(saves().needSave());
  EXPECT_EQ(Take(), "debug: 20/14/05/09: 1\\0 0\\0\n");

  const std::string text = R"({"currentLevel":0,"coins":-3,"currentHead":"Head_101"})";
  store.SetString(SaveLoadManager::SAVE_NAME, text);
  saves().Load();
  EXPECT_EQ(Take(), "console: ================\nconsole: " + text +
                        "\nconsole: Data\ndebug: 20/14/05/09: Local load\n");
  // The corrections are the game's; the record and the snapshot keep what was read, so
  // the corrected values count as changes.
  EXPECT_EQ(saves().data, (Data{0, -3, "Head_101", {}, "", {}, "", {}}));
  EXPECT_EQ(saves().lastSaveData, saves().data);
  EXPECT_EQ(Progress(), (Data{1, 0, "Head_101", {"Head_101"}, "LineColor_007", {"LineColor_007"}, "BG_000",
                              {"BG_000"}}));
  EXPECT_TRUE(saves().needSave());
  EXPECT_EQ(Take(), "debug: 20/14/05/09: 1\\0 0\\-3\n");
}

TEST_F(Saves, NeedSaveFollowsLevelAndCoinsOnly) {
  Start();
  Take();
  SaveLoadManager& s = saves();
  EXPECT_FALSE(s.needSave());
  EXPECT_EQ(Take(), "debug: 20/14/05/09: 1\\1 0\\0\n");
  // Cosmetics alone are saved by the shop itself.
  game().currentHead = "Head_101";
  game().purchasedHeads.push_back("Head_101");
  game().purchasedBackgrounds.clear();
  EXPECT_FALSE(s.needSave());
  game().coins = 5;
  EXPECT_TRUE(s.needSave());
  game().coins = 0;
  game().currentLevel = 2;
  EXPECT_TRUE(s.needSave());

  s.lastSaveData.currentLevel = 11;
  s.lastSaveData.coins = 270;
  game().currentLevel = 12;
  game().coins = 300;
  Take();
  EXPECT_TRUE(s.needSave());
  EXPECT_EQ(Take(), "debug: 20/14/05/09: 12\\11 300\\270\n");

  s.Save("new level");
  EXPECT_EQ(Take(), "debug: 20/14/05/09: Local save new level\n");
  EXPECT_EQ(Stored(), SaveLoadManager::ToJsonText(Progress()));
  EXPECT_EQ(s.lastSaveData, Progress());
  EXPECT_FALSE(s.needSave());
}

TEST_F(Saves, CloudHelpersTouchOnlyWhatTheySay) {
  Start();
  Take();
  SaveLoadManager& s = saves();
  const Data snapshot = s.lastSaveData;
  const std::string stored = Stored();
  const int writes = store.writes;

  // GetDataString: the progress now, refreshing data but neither the snapshot nor the store.
  game().coins = 77;
  game().purchasedLineColors.push_back("LineColor_004");
  EXPECT_EQ(s.GetDataString(), SaveLoadManager::ToJsonText(Progress()));
  EXPECT_EQ(s.data, Progress());
  EXPECT_EQ(s.lastSaveData, snapshot);
  EXPECT_EQ(store.writes, writes);
  EXPECT_TRUE(s.needSave());  // a cloud save alone is not a local one

  // GetData: a record out of a text and nothing else, even when the text is no record.
  const Data progress = Progress();
  const Data dataBefore = s.data;
  Take();
  EXPECT_EQ(s.GetData(R"({"currentLevel":40,"coins":1})"), (Data{40, 1, "", {}, "", {}, "", {}}));
  EXPECT_EQ(Take(), "console: ================\nconsole: {\"currentLevel\":40,\"coins\":1}\nconsole: Data\n");
  EXPECT_EQ(s.GetData(""), Data{});
  EXPECT_NE(Take().find("console-warning: not a save record"), std::string::npos);
  EXPECT_EQ(Progress(), progress);
  EXPECT_EQ(s.data, dataBefore);

  // SetData: the fields, with no defaults, no save and no log.
  s.SetData(Data{40, 1, "", {}, "", {}, "", {}});
  EXPECT_EQ(Progress(), (Data{40, 1, "", {}, "", {}, "", {}}));
  EXPECT_EQ(store.writes, writes);
  EXPECT_EQ(Stored(), stored);
  EXPECT_EQ(Take(), "");
}

using Asides = std::vector<std::pair<std::string, std::string>>;

TEST_F(Saves, UnreadableTextIsKeptAsideAndNeverSavedOver) {
  store.SetString(SaveLoadManager::SAVE_NAME, "[7]");
  Start();
  // Played as a first run: there is nothing of a record to take over.
  EXPECT_EQ(Progress(), kFirstRun);
  EXPECT_EQ(Stored(), SaveLoadManager::ToJsonText(kFirstRun));
  EXPECT_EQ(store.asides(), (Asides{{"data", "[7]"}}));
  EXPECT_NE(Take().find("console-warning: Local load: the saved progress is not a record (a JSON array, not an "
                        "object); kept in memory aside 1, starting without it\n"),
            std::string::npos);

  // A readable record on the next start sets nothing aside.
  Start();
  EXPECT_EQ(store.asides().size(), 1u);
  EXPECT_EQ(Take().find("console-warning: Local load"), std::string::npos);

  // The same text again (a restart before anything was saved over it) is kept once; a
  // different one is kept too.
  for (const char* text : {"[1]", "[1]", "not json"}) {
    store.SetString(SaveLoadManager::SAVE_NAME, text);
    Start();
  }
  EXPECT_EQ(store.asides(), (Asides{{"data", "[7]"}, {"data", "[1]"}, {"data", "not json"}}));
  EXPECT_TRUE(store.HasKey(SaveLoadManager::SAVE_NAME));
  EXPECT_FALSE(store.HasKey(SaveLoadManager::kUnreadableKey)) << "never among the values";

  // An empty text holds nothing worth keeping.
  store.SetString(SaveLoadManager::SAVE_NAME, "");
  Take();
  Start();
  EXPECT_EQ(store.asides().size(), 3u);
  EXPECT_NE(Take().find("console-warning: Local load: the saved progress is empty"), std::string::npos);
  EXPECT_EQ(Progress(), kFirstRun);
}

TEST_F(Saves, FieldsThatCannotBeReadStartBlankAndTheRestLoads) {
  const std::string text =
      R"({"currentLevel":12.0,"coins":300,"currentHead":null,"purchasedHeads":["Head_101",3],)"
      R"("currentBackground":"BG_002","purchasedBackgrounds":null})";
  store.SetString(SaveLoadManager::SAVE_NAME, text);
  Start();
  // A level-12 player stays on level 12, with the defaults where a field was unreadable.
  EXPECT_EQ(Progress(), (Data{12, 300, "Head_007", {"Head_101", "Head_007"}, "LineColor_007", {"LineColor_007"},
                              "BG_002", {}}));
  EXPECT_EQ(store.asides(), (Asides{{"data", text}}));
  EXPECT_NE(Take().find("console-warning: Local load: fields of the saved progress could not be read (currentHead: "
                        "a JSON null, not a string; purchasedHeads: 1 entry that is not an identifier, dropped; "
                        "purchasedBackgrounds: a JSON null, not a list); they start blank, the text is kept in "
                        "memory aside 1\n"),
            std::string::npos);
}

TEST_F(Saves, CopiesKeptAmongTheValuesByOlderVersionsMoveOut) {
  store.SetString(SaveLoadManager::kUnreadableKey, "old junk");
  store.SetString("data.unreadable.2", "older junk");
  Start();
  EXPECT_EQ(store.asides(), (Asides{{"data", "old junk"}, {"data", "older junk"}}));
  EXPECT_FALSE(store.HasKey(SaveLoadManager::kUnreadableKey));
  EXPECT_FALSE(store.HasKey("data.unreadable.2"));
}

TEST_F(Saves, ATextThatCannotBeSetAsideStaysAmongTheValues) {
  store.failAsides = true;
  store.SetString(SaveLoadManager::kUnreadableKey, "old junk");
  store.SetString(SaveLoadManager::SAVE_NAME, "[1]");
  Start();
  EXPECT_EQ(Stored(SaveLoadManager::kUnreadableKey), "old junk") << "not moved, since it could not go anywhere";
  EXPECT_EQ(Stored("data.unreadable.2"), "[1]");
  EXPECT_NE(Take().find("kept under the key data.unreadable.2, starting without it"), std::string::npos);
  EXPECT_EQ(Stored(), SaveLoadManager::ToJsonText(kFirstRun));
}

TEST_F(Saves, AFailedWriteIsTriedAgainAtTheNextOccasion) {
  store.failWrites = true;  // a full disk from the start
  Start();
  EXPECT_NE(Take().find("console-warning: Local save new level: the store could not keep the progress\n"),
            std::string::npos);
  EXPECT_EQ(saves().lastSaveData, Data{});
  EXPECT_TRUE(saves().needSave());
  Take();
  saves().Save("GM pause True");
  EXPECT_NE(Take().find("debug: 20/14/05/09: Local save failed GM pause True\n"), std::string::npos);

  store.failWrites = false;
  game().NewLevel();
  EXPECT_NE(Take().find("debug: 20/14/05/09: Local save new level\n"), std::string::npos);
  EXPECT_EQ(saves().lastSaveData, kFirstRun);
  EXPECT_FALSE(saves().needSave());
}

TEST_F(Saves, ResetGameSavesTheDefaultsEvenWhenNothingChanged) {
  store.SetString(SaveLoadManager::SAVE_NAME,
                  R"({"currentLevel":40,"coins":900,"currentHead":"Head_101","purchasedHeads":["Head_007","Head_101"],"currentLineColor":"LineColor_003","purchasedLineColors":["LineColor_007","LineColor_003"],"currentBackground":"BG_002","purchasedBackgrounds":["BG_000","BG_002"]})");
  Start();
  game().ResetGame();
  EXPECT_EQ(Progress(), kFirstRun);
  EXPECT_EQ(Stored(), SaveLoadManager::ToJsonText(kFirstRun));
  const int writes = store.writes;
  game().ResetGame();
  EXPECT_EQ(store.writes, writes + 1);
  EXPECT_EQ(Progress(), kFirstRun);  // the defaults are not added twice
}

}  // namespace
}  // namespace qm
