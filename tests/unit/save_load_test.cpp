// The save record and its local store, inside the real main scene: the record's text,
// what a start-up makes of every kind of stored text, when a save is asked for, and what
// happens when the store cannot keep a write.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <sstream>

#include "app/main_scene.hpp"
#include "core/game_manager.hpp"
#include "persistence/save_load_manager.hpp"
#include "platform/clock.hpp"
#include "platform/headless/transcript_console.hpp"
#include "platform/prefs.hpp"
#include "platform/scene.hpp"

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

  // The cloud copy stores one byte per character, so even an identifier that is not
  // ASCII must leave the text ASCII, and still read back as itself.
  const Data odd{INT_MAX, INT_MIN, "Head_\xC3\xA9", {"\"quoted\\\""}, "", {}, "", {}};
  const std::string oddText = SaveLoadManager::ToJsonText(odd);
  for (const char c : oddText) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << oddText;
  EXPECT_EQ(SaveLoadManager::ParseJsonText(oddText), odd);
}

struct ReadCase {
  const char* text;
  std::optional<Data> record;  // nullopt: not a record
};

TEST(RecordText, ReadsRecordsAndRefusesEverythingElse) {
  const ReadCase cases[] = {
      {"{}", Data{}},
      {R"({"coins":7,"currentLevel":4})", Data{4, 7, "", {}, "", {}, "", {}}},
      {R"({"currentLevel":4,"bonus":{"x":[1,null]},"coins":7})", Data{4, 7, "", {}, "", {}, "", {}}},
      {"{\n  \"currentHead\" : \"Head_101\",\n  \"purchasedHeads\" : [ \"Head_101\" ]\n}\n",
       Data{0, 0, "Head_101", {"Head_101"}, "", {}, "", {}}},
      {R"({"currentLevel":-3,"coins":-2147483648})", Data{-3, INT_MIN, "", {}, "", {}, "", {}}},
      {R"({"currentLevel":2147483647})", Data{INT_MAX, 0, "", {}, "", {}, "", {}}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not json", std::nullopt},
      {R"({"currentLevel":1,"coins":)", std::nullopt},  // cut short
      {R"({"currentLevel":1} {"currentLevel":2})", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"("data")", std::nullopt},
      {"null", std::nullopt},
      {"12", std::nullopt},
      {R"({"currentLevel":"3"})", std::nullopt},
      {R"({"currentLevel":3.5})", std::nullopt},
      {R"({"currentLevel":true})", std::nullopt},
      {R"({"coins":2147483648})", std::nullopt},
      {R"({"coins":-2147483649})", std::nullopt},
      {R"({"coins":18446744073709551615})", std::nullopt},
      {R"({"currentHead":7})", std::nullopt},
      {R"({"currentHead":null})", std::nullopt},
      {R"({"purchasedHeads":"Head_007"})", std::nullopt},
      {R"({"purchasedBackgrounds":["BG_000",5]})", std::nullopt},
      {R"({"purchasedLineColors":{"0":"LineColor_007"}})", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto read = SaveLoadManager::ParseJsonText(c.text, &why);
    EXPECT_EQ(read, c.record);
    EXPECT_EQ(why.empty(), c.record.has_value()) << why;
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
    EXPECT_FALSE(store.HasKey(SaveLoadManager::kUnreadableKey));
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

TEST_F(Saves, UnreadableTextIsKeptAsideAndNeverSavedOver) {
  const std::string wrongType = R"({"currentLevel":"7","coins":100})";
  store.SetString(SaveLoadManager::SAVE_NAME, wrongType);
  Start();
  // Played as a first run: nothing of a half-understood record is taken over.
  EXPECT_EQ(Progress(), kFirstRun);
  EXPECT_EQ(Stored(), SaveLoadManager::ToJsonText(kFirstRun));
  EXPECT_EQ(Stored(SaveLoadManager::kUnreadableKey), wrongType);
  EXPECT_NE(Take().find("console-warning: Local load: the saved progress is not a record (\"currentLevel\" holds "
                        "\"7\", not a 32-bit integer); kept under data.unreadable, starting without it\n"),
            std::string::npos);

  // A readable record on the next start leaves the copy alone.
  Start();
  EXPECT_EQ(Stored(SaveLoadManager::kUnreadableKey), wrongType);
  EXPECT_EQ(Take().find("console-warning: Local load"), std::string::npos);

  // A different unreadable text later gets a key of its own; the same one again (a
  // restart before anything was saved over it) is not copied twice.
  store.SetString(SaveLoadManager::SAVE_NAME, "[1]");
  Start();
  store.SetString(SaveLoadManager::SAVE_NAME, "[1]");
  Start();
  EXPECT_EQ(Stored(SaveLoadManager::kUnreadableKey), wrongType);
  EXPECT_EQ(Stored("data.unreadable.2"), "[1]");
  EXPECT_FALSE(store.HasKey("data.unreadable.3"));

  // An empty text holds nothing worth keeping.
  store.SetString(SaveLoadManager::SAVE_NAME, "");
  Take();
  Start();
  EXPECT_FALSE(store.HasKey("data.unreadable.3"));
  EXPECT_NE(Take().find("console-warning: Local load: the saved progress is empty"), std::string::npos);
  EXPECT_EQ(Progress(), kFirstRun);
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
