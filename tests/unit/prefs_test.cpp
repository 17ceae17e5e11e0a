/*
 * Exercises the key-to-text preference stores through their common interface, then the file-backed
 * one on a real disk, and last the choice of the data directory. A launch of the game is imitated
 * by opening a store on a folder, and a relaunch by opening the same folder again, so what the
 * second store returns is what reached the disk. Tests of damaged input plant something at the
 * store file's path before opening, then look at the error text, the surviving keys and the copy
 * set aside. Tests of failing saves do the reverse: they open a working store first and break the
 * folder under it. Each fixture owns its scratch folder, so tests share no files.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_dir.hpp"
#include "engine/prefs.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing_support::ReadFile;
using testing_support::ScratchDir;

// Binary mode and an explicit length let NUL bytes and line ends through unchanged. The stream
// closes on return, so the content can be read back at once. The parent folder has to exist
// already.
void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Sorted because directory iteration has no fixed order, which lets callers compare against a
// literal list. Throws when the folder does not exist.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Filtering keeps the order of Names, so the result is sorted as well.
std::vector<std::string> NamesStartingWith(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> names = Names(dir);
  std::erase_if(names, [&](const std::string& n) { return !n.starts_with(prefix); });
  return names;
}

// Keys and texts that a careless encoding would mangle: quoting, control characters,
// embedded NUL bytes, non-ASCII UTF-8, JSON-looking text and a large record.
const std::vector<std::pair<std::string, std::string>>& Samples() {
  // The s suffix on the "nul" text matters: without it the string would end at the embedded NUL
  // and the case would test nothing but "before".
  static const std::vector<std::pair<std::string, std::string>> samples = {
      {"empty", ""},
      {"level.3.best", "42"},
      {"quotes \"and\" \\slashes\\", "say \"hi\"\\n"},
      {"control", "line1\nline2\r\ttab\x01\x1f"},
      {"nul", "before\0after"s},
      {"unicode \xC3\xA9", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xB2"},
      {"record", R"({"level":12,"moves":[1,2,3],"name":"a \"b\""})"},
      {"", "the empty key"},
      {"large", std::string(200'000, 'q')},
  };
  return samples;
}

// ---------------------------------------------------------------------------------------
// Both stores keep the same promises to the game.

struct StoreKind {
  // Also becomes the suffix of the generated test names, where GoogleTest accepts only letters,
  // digits and underscores.
  const char* name;
  std::function<std::unique_ptr<PreferenceStore>(const fs::path&)> open;
  // Gives GoogleTest a readable name for the parameter in its messages, in place of a dump of the
  // struct's bytes.
  friend void PrintTo(const StoreKind& kind, std::ostream* os) { *os << kind.name; }
};

class StoreContractTest : public testing::TestWithParam<StoreKind> {
 protected:
  // The "store" folder does not exist yet when a test first opens it, so the file store has to
  // create it. The memory store ignores the path.
  std::unique_ptr<PreferenceStore> Open() { return GetParam().open(dir_.path() / "store"); }
  ScratchDir dir_{"qm_prefs"};
};

TEST_P(StoreContractTest, SetOverwriteAndDeleteAffectOnlyTheirKey) {
  auto store = Open();
  EXPECT_FALSE(store->HasKey("a"));
  EXPECT_EQ(store->GetString("a"), std::nullopt);

  // Two keys are live while "a" is overwritten and then deleted, so a store that kept one value,
  // or cleared everything on delete, would show up in what "b" returns.
  EXPECT_TRUE(store->SetString("a", "1"));
  EXPECT_TRUE(store->SetString("b", "2"));
  EXPECT_TRUE(store->SetString("a", "3"));
  EXPECT_EQ(store->GetString("a"), "3");
  EXPECT_EQ(store->GetString("b"), "2");

  EXPECT_TRUE(store->DeleteKey("a"));
  EXPECT_FALSE(store->HasKey("a"));
  EXPECT_EQ(store->GetString("a"), std::nullopt);
  EXPECT_EQ(store->GetString("b"), "2");
  EXPECT_TRUE(store->DeleteKey("a")) << "deleting an absent key is not a failure";
  EXPECT_TRUE(store->DeleteKey("never-set"));
}

TEST_P(StoreContractTest, EmptyTextIsAValueNotAnAbsence) {
  auto store = Open();
  // GetString tells the two cases apart by its optional: an empty text is a present value, and
  // nullopt means the key is absent.
  ASSERT_TRUE(store->SetString("k", ""));
  EXPECT_TRUE(store->HasKey("k"));
  EXPECT_EQ(store->GetString("k"), "");
}

TEST_P(StoreContractTest, KeysAndTextsComeBackByteForByte) {
  auto store = Open();
  // All samples are stored before the first is read, so two keys that an encoding made equal would
  // overwrite each other and fail the second loop.
  for (const auto& [key, text] : Samples()) EXPECT_TRUE(store->SetString(key, text)) << key;
  for (const auto& [key, text] : Samples()) EXPECT_EQ(store->GetString(key), text) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoreContractTest,
    testing::Values(StoreKind{"Memory", [](const fs::path&) -> std::unique_ptr<PreferenceStore> {
                                return std::make_unique<MemoryPreferenceStore>();
                              }},
                    StoreKind{"File",
                              [](const fs::path& dir) {
                                std::string error;
                                auto store = OpenFilePreferenceStore(dir, &error);
                                // Creating a folder that was missing is an ordinary first start
                                // and must not be reported as an error.
                                EXPECT_EQ(error, "");
                                return store;
                              }}),
    [](const testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// The file store on disk.

class FilePrefsTest : public testing::Test {
 protected:
  // Lies below the scratch folder and is not created by the fixture. A test that plants a file has
  // to create it first, and the listing helpers below throw until it exists.
  fs::path Dir() const { return scratch_.path() / "data"; }
  fs::path File() const { return Dir() / "prefs.json"; }
  std::unique_ptr<PreferenceStore> Open(std::string* error = nullptr) {
    return OpenFilePreferenceStore(Dir(), error);
  }
  std::vector<std::string> TempFiles() const { return NamesStartingWith(Dir(), "prefs.json.tmp"); }
  // Files set aside are recognised by this prefix alone; what follows it is chosen by the store,
  // so tests take the name from here and do not build it.
  std::vector<std::string> AsideFiles() const {
    return NamesStartingWith(Dir(), "prefs.json.unreadable-");
  }

  ScratchDir scratch_{"qm_prefs"};
};

TEST_F(FilePrefsTest, ChangesSurviveReopening) {
  {
    // The inner scope destroys this store before the folder is opened again, so the values checked
    // later can come only from the file.
    auto store = Open();
    for (const auto& [key, text] : Samples()) ASSERT_TRUE(store->SetString(key, text)) << key;
    ASSERT_TRUE(store->SetString("level.3.best", "17"));
    ASSERT_TRUE(store->DeleteKey("record"));
  }
  // Starts non-empty to show that a successful open clears the caller's string and does not merely
  // leave it alone.
  std::string error = "stale";
  auto store = Open(&error);
  EXPECT_EQ(error, "");
  for (const auto& [key, text] : Samples()) {
    if (key == "record") {
      EXPECT_FALSE(store->HasKey(key));
    } else if (key == "level.3.best") {
      EXPECT_EQ(store->GetString(key), "17");
    } else {
      EXPECT_EQ(store->GetString(key), text) << key;
    }
  }
  EXPECT_EQ(Names(Dir()), std::vector<std::string>{"prefs.json"}) << "no temporary file left";
}

TEST_F(FilePrefsTest, FileIsAJsonObjectOfTexts) {
  ASSERT_TRUE(Open()->SetString("level.1", R"({"stars":3})"));
  // Compared as parsed JSON, so spacing in the file is free to change. The value must stay a
  // string that happens to hold JSON; a nested object would not be equal.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(File())), (nlohmann::json{{"level.1", R"({"stars":3})"}}));
}

TEST_F(FilePrefsTest, CreatesMissingParentDirectories) {
  const fs::path deep = scratch_.path() / "a" / "b" / "c";
  std::string error;
  // The temporary store is gone at the end of this statement, so the second open reads what the
  // first one wrote.
  ASSERT_TRUE(OpenFilePreferenceStore(deep, &error)->SetString("k", "v"));
  EXPECT_EQ(error, "");
  EXPECT_EQ(OpenFilePreferenceStore(deep)->GetString("k"), "v");
}

// JSON strings are Unicode, so bytes that are not UTF-8 reach the file as U+FFFD; the
// running game still sees its own bytes. What matters is that saving does not fail.
TEST_F(FilePrefsTest, TextThatIsNotUtf8IsSavedWithReplacementCharacters) {
  const std::string text = "ok \xFF\xFE end";
  {
    auto store = Open();
    ASSERT_TRUE(store->SetString("k", text));
    EXPECT_EQ(store->GetString("k"), text);
  }
  // Each invalid byte is replaced on its own: FF and FE become two U+FFFD characters, three bytes
  // each, and the valid text around them is kept.
  EXPECT_EQ(Open()->GetString("k"), "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

class UnreadableFileTest : public FilePrefsTest,
                           public testing::WithParamInterface<std::string> {};

// Covers content from which nothing can be recovered. Even where a whole "a":"x" precedes the
// damage, the key must not appear, and the bytes must survive unchanged under another name.
TEST_P(UnreadableFileTest, IsMovedAsideIntactAndTheStoreStartsEmpty) {
  fs::create_directories(Dir());
  WriteFile(File(), GetParam());

  std::string error;
  auto store = Open(&error);
  EXPECT_NE(error, "");
  EXPECT_FALSE(store->HasKey("a"));
  EXPECT_FALSE(fs::exists(File()));
  const auto aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(Dir() / aside[0]), GetParam());
  EXPECT_NE(error.find(aside[0]), std::string::npos) << "the message says where it went: " << error;

  // The next save writes a new store file, after which opening is free of errors again and the
  // copy set aside has not been touched.
  ASSERT_TRUE(store->SetString("a", "fresh"));
  error = "stale";
  EXPECT_EQ(Open(&error)->GetString("a"), "fresh");
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFile(Dir() / aside[0]), GetParam());
}

// An empty or blank file counts as unreadable, not as a store without keys. The entry with 1e400
// also lacks its closing brace, which is what puts it here: in a complete object, such a number
// costs only its own member. The last entry nests 500,000 arrays, deep enough to exhaust the stack
// of a parser that recurses once per level.
INSTANTIATE_TEST_SUITE_P(Contents, UnreadableFileTest,
                         testing::Values("", "   \n", "{", R"({"a":"x")", R"({"a":"x"} {})",
                                         R"(["a"])", R"("a")", "null", "{\"a\":\"\xFF\"",
                                         R"({"a":"x","b":1e400)", "\x89PNG\r\n\x1a\n\0\0"s,
                                         std::string(500'000, '[') + std::string(500'000, ']')));

// One bad member costs only itself; the next save would drop it, so the file as it was
// is kept beside the store.
TEST_F(FilePrefsTest, MembersThatAreNotTextsAreLeftOutAndTheFileKept) {
  fs::create_directories(Dir());
  // The deep nesting sits inside a member that is to be dropped, so skipping a value must cope
  // with 100,000 levels and still find "e" after it.
  const std::string content = R"({"a":"x","b":null,"c":{"d":)" + std::string(100'000, '[') +
                              std::string(100'000, ']') + R"(},"e":"y","f":[1],"g":7})";
  WriteFile(File(), content);
  std::string error;
  auto store = Open(&error);
  EXPECT_EQ(store->GetString("a"), "x");
  EXPECT_EQ(store->GetString("e"), "y");
  for (const char* gone : {"b", "c", "f", "g"}) EXPECT_FALSE(store->HasKey(gone)) << gone;
  EXPECT_NE(error.find(R"(("b", "c", "f", "g"); they are left out)"), std::string::npos) << error;
  const auto aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(Dir() / aside[0]), content);
  EXPECT_NE(error.find(aside[0]), std::string::npos) << error;
  // The file is over 200,000 characters long, so an error that quoted the value of "c" would break
  // this limit at once.
  EXPECT_LT(error.size(), 400u) << "names the members, never their values";
}

// A member the parser refuses (a number past any double, a byte that is not UTF-8) or a
// key written twice made the whole store unreadable, or took its last value: the player
// started at level 1. Now only that member is lost, the first text under a key is kept,
// and the file as it was is set aside once, however many launches find it.
TEST_F(FilePrefsTest, OneBadMemberCostsOnlyItselfAndTheFileIsSetAsideOnce) {
  struct Case {
    const char* what;
    std::string content;
    // The names expected between the brackets of the error, in quotes and separated by commas. A
    // repeated key is listed even though one of its texts is kept.
    std::string dropped;
  };
  const std::vector<Case> cases = {
      {"number past any double", R"({"data":"good","n":1e309,"e":"y"})", R"("n")"},
      {"byte that is not UTF-8", "{\"data\":\"good\",\"b\":\"\xFF\",\"e\":\"y\"}", R"("b")"},
      {"key written twice", R"({"data":"good","e":"y","data":"junk"})", R"("data")"},
      {"a text after a non-text", R"({"data":[1],"data":"good","e":"y"})", R"("data")"},
      {"twice, and a bad number", R"({"data":"good","data":"junk","e":"y","n":-1e999})", R"("data", "n")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies left by the previous case would otherwise be counted in this one's single expected
    // copy.
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    WriteFile(File(), c.content);
    // Nothing is saved between launches, so each finds the same damaged file and must report it
    // again, yet the three together may leave just one copy.
    for (int launch = 0; launch < 3; ++launch) {
      std::string error;
      auto store = Open(&error);
      EXPECT_EQ(store->GetString("data"), "good");
      EXPECT_EQ(store->GetString("e"), "y");
      EXPECT_NE(error.find("(" + c.dropped + "); they are left out"), std::string::npos) << error;
    }
    const auto aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(Dir() / aside[0]), c.content);
    EXPECT_EQ(ReadFile(File()), c.content) << "nothing saved yet, so the store file is as it was";
  }
}

// What is set aside is bounded: the copies set aside longest ago go first.
TEST_F(FilePrefsTest, WhatIsSetAsideStaysWithinItsBound) {
  fs::create_directories(Dir());
  // A little over a third of the bound: any two copies fit, but three exceed it by more than 3000
  // bytes, so exactly one has to go.
  const size_t third = static_cast<size_t>(kMaxSetAsideBytes / 3) + 1000;
  std::vector<std::string> contents;
  for (char c : {'a', 'b', 'c'}) {
    // The number past any double gets each file set aside, and the differing letter makes each a
    // new text that cannot be taken for a copy already kept.
    contents.push_back(R"({"data":")" + std::string(third, c) + R"(","n":1e309})");
    WriteFile(File(), contents.back());
    Open();
  }
  std::vector<std::string> kept;
  std::uintmax_t total = 0;
  for (const auto& name : AsideFiles()) {
    kept.push_back(ReadFile(Dir() / name));
    total += kept.back().size();
  }
  // The contents differ first in their fill letter, so sorting them gives the order in which they
  // were written: the "b" file, then the "c" file.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{contents[1], contents[2]}));
  EXPECT_LE(total, kMaxSetAsideBytes);
}

// What stands where the store file should be may not be a file at all, or may never end.
// It is refused without reading it (and without waiting on it) and moved aside.
struct OddFile {
  const char* name;
  std::function<void(const fs::path& file)> make;
  // A part of the error text that is expected, so each kind of odd file is refused for its own
  // reason.
  const char* why;
  friend void PrintTo(const OddFile& odd, std::ostream* os) { *os << odd.name; }
};

class OddStoreFileTest : public FilePrefsTest, public testing::WithParamInterface<OddFile> {};

TEST_P(OddStoreFileTest, IsMovedAsideUnreadAndTheStoreWorks) {
  fs::create_directories(Dir());
  GetParam().make(File());
  std::string error;
  auto store = Open(&error);
  EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
  // Only counted, not read: opening the moved fifo would wait for a writer, and the link to
  // /dev/zero has no end.
  ASSERT_EQ(AsideFiles().size(), 1u);
  ASSERT_TRUE(store->SetString("a", "b"));
  EXPECT_EQ(Open()->GetString("a"), "b");
}

INSTANTIATE_TEST_SUITE_P(
    Odd, OddStoreFileTest,
    testing::Values(OddFile{"Fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
                            "not a regular file"},
                    OddFile{"LinkToDevZero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
                            "not a regular file"},
                    // Sparse, so the test costs no disk.
                    OddFile{"Huge",
                            [](const fs::path& f) {
                              WriteFile(f, "{}");
                              // One byte past the limit, so this is the smallest size to be
                              // refused. The message expected below spells the limit out as a
                              // number, so a change of the constant must change that text too.
                              fs::resize_file(f, kMaxStoreFileBytes + 1);
                            },
                            "more than the 33554432 a store may take"}),
    [](const testing::TestParamInfo<OddFile>& info) { return info.param.name; });

TEST_F(FilePrefsTest, SetAsideTextsGoToFilesOfTheirOwnBesideTheStore) {
  auto store = Open();
  ASSERT_TRUE(store->SetString("data", "{}"));
  // Returns the path of the new file, or nothing on failure, which is why each result is asserted
  // before it is dereferenced.
  const auto first = store->SetAside("data", "junk \0 one"s);
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::path(*first).parent_path(), Dir());
  EXPECT_EQ(ReadFile(*first), "junk \0 one"s);
  EXPECT_EQ(store->SetAside("data", "junk \0 one"s), first) << "the same text is kept once";
  const auto second = store->SetAside("data", "junk two");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // A key cannot steer the file elsewhere, nor pass for a temporary file.
  const auto odd = store->SetAside("../json.tmp-1", "x");
  ASSERT_TRUE(odd);
  EXPECT_EQ(fs::path(*odd).parent_path(), Dir());

  ASSERT_TRUE(store->SetString("data", "{\"currentLevel\":2}"));
  EXPECT_EQ(ReadFile(File()).find("junk"), std::string::npos) << "saves never carry them";
  // This reopening also clears temporary files away, so the loop below would catch a text set
  // aside under a name that looks like one, as the odd key invites.
  EXPECT_EQ(Open()->GetString("data"), "{\"currentLevel\":2}");
  for (const auto& kept : {*first, *second, *odd}) EXPECT_TRUE(fs::exists(kept)) << kept << " survives reopening";
}

TEST_F(FilePrefsTest, DirectoryInPlaceOfTheFileIsMovedAside) {
  fs::create_directories(File());
  // A file inside shows that the directory is moved with its contents, not deleted or replaced by
  // an empty one.
  WriteFile(File() / "inside", "kept");
  std::string error;
  auto store = Open(&error);
  EXPECT_NE(error, "");
  const auto aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(Dir() / aside[0] / "inside"), "kept");
  EXPECT_TRUE(store->SetString("a", "b"));
}

TEST_F(FilePrefsTest, FilesMovedAsideInTheSameSecondDoNotReplaceEachOther) {
  fs::create_directories(Dir());
  const std::vector<std::string> contents = {"first", "second", "third"};
  // The loop normally runs well within a second, so names built from the time alone would collide
  // and a later move could overwrite an earlier file.
  for (const auto& content : contents) {
    WriteFile(File(), content);
    Open();
  }
  std::vector<std::string> kept;
  for (const auto& name : AsideFiles()) kept.push_back(ReadFile(Dir() / name));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(FilePrefsTest, OpeningRemovesLeftoverTemporaryFilesOnly) {
  fs::create_directories(Dir());
  WriteFile(File(), R"({"a":"kept"})");
  // Valid up to the point where it was cut, so a store that tried to recover from temporary files
  // would be tempted by it. The value must come from prefs.json.
  WriteFile(Dir() / "prefs.json.tmp-123-4", R"({"a":"half-writ)");
  WriteFile(Dir() / "prefs.json.tmp-999-1", "");
  WriteFile(Dir() / "prefs.json.unreadable-20200101T000000Z", "old");
  WriteFile(Dir() / "notes.txt", "mine");

  std::string error;
  auto store = Open(&error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(store->GetString("a"), "kept");
  EXPECT_EQ(Names(Dir()), (std::vector<std::string>{"notes.txt", "prefs.json",
                                                    "prefs.json.unreadable-20200101T000000Z"}));
}

TEST_F(FilePrefsTest, DirectoryThatCannotBeCreatedGivesAnErrorAndAMemoryOnlyStore) {
  // A regular file as the parent stops directory creation for root as well, so this test needs no
  // skip.
  WriteFile(scratch_.path() / "plain-file", "x");
  const fs::path dir = scratch_.path() / "plain-file" / "data";
  std::string error;
  auto store = OpenFilePreferenceStore(dir, &error);
  ASSERT_NE(store, nullptr);
  EXPECT_NE(error, "");
  // False says that the change did not reach the disk. It still takes effect in memory, as the
  // reads after each call show.
  EXPECT_FALSE(store->SetString("k", "v"));
  EXPECT_EQ(store->GetString("k"), "v");
  EXPECT_FALSE(store->DeleteKey("k"));
  EXPECT_FALSE(store->HasKey("k"));
}

// Ways a save can fail after the store was opened; undo makes saving possible again.
struct SaveFailure {
  const char* name;
  bool needs_non_root;  // root writes through directory permissions
  // Run on the data folder once the store is open and has saved a value; undo runs on the same
  // folder.
  std::function<void(const fs::path& dir)> inject;
  std::function<void(const fs::path& dir)> undo;
  friend void PrintTo(const SaveFailure& failure, std::ostream* os) { *os << failure.name; }
};

class SaveFailureTest : public FilePrefsTest, public testing::WithParamInterface<SaveFailure> {};

// Saves once, breaks the folder, checks the failed changes, repairs the folder and saves again.
// Between inject and undo only non-fatal EXPECT checks are used, so a failed check cannot return
// early and leave a limit or a permission in force.
TEST_P(SaveFailureTest, KeepsTheOldFileAndTheNewValueAndLeavesNoTemporaryFile) {
  if (GetParam().needs_non_root && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which directory permissions do not stop; "
                    "the other save failures cover the same path";
  }
  auto store = Open();
  ASSERT_TRUE(store->SetString("a", "old"));
  GetParam().inject(Dir());
  // Looked at after the injection, because one of the failures replaces the file with a directory
  // and then there are no old bytes to compare.
  const bool file_was_regular = fs::is_regular_file(File());
  const std::string before = file_was_regular ? ReadFile(File()) : "";

  // 64 KiB is well over the 4096 bytes that the DiskFull case allows, while the short "old" record
  // saved before fits.
  const std::string big(64 * 1024, 'n');
  EXPECT_FALSE(store->SetString("a", big));
  // With everything saved, deleting an absent key succeeds. Here it must report failure, since the
  // value of "a" set just above has still not reached the disk.
  EXPECT_FALSE(store->DeleteKey("b"));
  EXPECT_EQ(store->GetString("a"), big) << "the game keeps what it set";
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  if (file_was_regular) {
    EXPECT_EQ(ReadFile(File()), before);
  } else {
    EXPECT_TRUE(fs::is_directory(File())) << "what stood in the way is left alone";
  }

  GetParam().undo(Dir());
  // Setting "b" alone has to write the whole store, which is how the large value of "a" gets to
  // the disk without being set again.
  ASSERT_TRUE(store->SetString("b", "later"));
  auto reopened = Open();
  EXPECT_EQ(reopened->GetString("a"), big) << "a later save carries what failed before";
  EXPECT_EQ(reopened->GetString("b"), "later");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SaveFailureTest,
    testing::Values(
        // A file-size limit makes write() stop short and then fail with EFBIG, as a full
        // disk would, and it works for root too.
        SaveFailure{"DiskFull", false,
                    [](const fs::path&) {
                      ::signal(SIGXFSZ, SIG_IGN);
                      // SIGXFSZ is ignored first because its default action ends the process; once
                      // ignored, the write returns an error instead. The limit holds for the whole
                      // process, not just for the store.
                      rlimit limit{};
                      ::getrlimit(RLIMIT_FSIZE, &limit);
                      // Only the soft limit is lowered. An unprivileged process may raise it again
                      // up to the hard limit, which the undo step relies on.
                      limit.rlim_cur = 4096;
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                    },
                    [](const fs::path&) {
                      rlimit limit{};
                      ::getrlimit(RLIMIT_FSIZE, &limit);
                      limit.rlim_cur = limit.rlim_max;
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                      ::signal(SIGXFSZ, SIG_DFL);
                    }},
        // The temporary file is written in full, then the rename fails.
        SaveFailure{"DirectoryInTheWay", false,
                    [](const fs::path& dir) {
                      // The file has to go first, since a directory cannot be created over it. The
                      // "occupied" folder keeps the new directory from being empty, so a simple
                      // remove cannot clear it out of the way.
                      fs::remove(dir / "prefs.json");
                      fs::create_directories(dir / "prefs.json" / "occupied");
                    },
                    [](const fs::path& dir) { fs::remove_all(dir / "prefs.json"); }},
        SaveFailure{"ReadOnlyFolder", true,
                    [](const fs::path& dir) { fs::permissions(dir, fs::perms(0555)); },
                    [](const fs::path& dir) { fs::permissions(dir, fs::perms(0755)); }}),
    [](const testing::TestParamInfo<SaveFailure>& info) { return info.param.name; });

TEST_F(FilePrefsTest, UnreadableFileThatCannotBeMovedAsideIsNeverReplaced) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which can move files out of a read-only folder";
  }
  fs::create_directories(Dir());
  WriteFile(File(), "not json");
  // Without write permission on the folder, the store can read the file but cannot rename it.
  fs::permissions(Dir(), fs::perms(0555));
  std::string error;
  auto store = Open(&error);
  fs::permissions(Dir(), fs::perms(0755));  // writable again: only the store's choice protects the file
  EXPECT_NE(error, "");
  // Saving would now succeed as far as the disk is concerned, but it would replace the only copy
  // of the unread content, so the store stays in memory for as long as it is open.
  EXPECT_FALSE(store->SetString("a", "b"));
  EXPECT_EQ(store->GetString("a"), "b");
  EXPECT_EQ(ReadFile(File()), "not json");
}

// ---------------------------------------------------------------------------------------
// Where the data directory is.

using testing_support::ScopedEnv;

// For both variables, nullopt means unset and "" means set but empty; the two are expected to lead
// to the same result.
struct DataDirCase {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;  // nullopt: the fallback in the current directory
};

// An empty or relative value is passed over as if it were unset. With "relative/data" and HOME
// "/home/p" the answer is therefore "/home/p/.local/share/quillmarch", and when HOME is relative
// too, the current directory is used.
TEST(DataDirTest, FollowsXdgThenHomeThenTheCurrentDirectory) {
  const std::vector<DataDirCase> cases = {
      {"/xdg/data", "/home/p", "/xdg/data/quillmarch"},
      {"/xdg/data", std::nullopt, "/xdg/data/quillmarch"},
      {std::nullopt, "/home/p", "/home/p/.local/share/quillmarch"},
      {"", "/home/p", "/home/p/.local/share/quillmarch"},
      {"relative/data", "/home/p", "/home/p/.local/share/quillmarch"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"relative/data", "relative/home", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "XDG_DATA_HOME=" << c.xdg_data_home.value_or("(unset)")
                                    << " HOME=" << c.home.value_or("(unset)"));
    // Declared inside the loop so that each case's settings end with it and do not reach the next
    // one.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    std::string note = "stale";
    const fs::path dir = DefaultDataDir(&note);
    if (c.expected) {
      EXPECT_EQ(dir, fs::path(*c.expected));
      // The note is for the fallback alone: an ordinary choice must clear it, while the fallback
      // must mention HOME.
      EXPECT_EQ(note, "");
    } else {
      EXPECT_EQ(dir, fs::current_path() / "quillmarch-data");
      EXPECT_NE(note.find("HOME"), std::string::npos) << note;
    }
  }
}

}  // namespace
}  // namespace qm
