#pragma once
// What the operation tests share: a scratch current directory, records built field by field,
// files compared byte for byte, a keyboard that can look at the screen between keys, and a
// context over a scripted keyboard, a null display and a fixed clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "data/catalogue.h"
#include "data/configuration.h"
#include "data/profile_file.h"
#include "data/profile_record.h"
#include "operations/context.h"
#include "support/scripted_keyboard.h"
#include "support/temp_dir.h"
#include "system/clock.h"
#include "terminal/display.h"

namespace quimbret::test {

// A record whose every byte is set: the gaps and the tail hold a pattern that this program
// must write back unchanged.
inline ProfileRecord MakeRecord(std::string_view name, std::string_view date = "01-15-99",
                                int16_t active = 1, int16_t deleted = 0) {
    ProfileRecord record;
    for (size_t i = 0; i < RecordSize; ++i)
        record.bytes[i] = static_cast<uint8_t>(0x80 + i % 97);
    StoreText(record, fields::userName, name);
    StoreText(record, fields::profileDate, date);
    for (int i = 1; i <= MaxQuestions; ++i)
        StoreText(record, fields::Answer(i), "ans" + std::to_string(i) + "-" + std::string(name));
    record.SetActiveFlag(active);
    record.SetDeletedFlag(deleted);
    StoreText(record, fields::resetMark, "N");
    StoreText(record, fields::pictureFile, "");
    return record;
}

// The bytes of a sequence of records, with optional trailing bytes that make no whole record.
inline std::string FileBytes(const std::vector<ProfileRecord>& records,
                             std::string_view tail = {}) {
    std::string bytes;
    for (const ProfileRecord& record : records)
        bytes.append(reinterpret_cast<const char*>(record.bytes.data()), RecordSize);
    bytes.append(tail);
    return bytes;
}

// Overwrites part of one record in KELVARO.USR the way another program sharing it would.
inline void OtherProgramWrites(int64_t recordNumber, Field field, std::string_view text) {
    std::fstream file("KELVARO.USR", std::ios::binary | std::ios::in | std::ios::out);
    std::string padded(text);
    padded.resize(field.width, ' ');
    file.seekp(static_cast<std::streamoff>((recordNumber - 1) * static_cast<int64_t>(RecordSize) +
                                           static_cast<int64_t>(field.offset)));
    file.write(padded.data(), static_cast<std::streamsize>(padded.size()));
}

// Record n of a file's bytes.
inline ProfileRecord RecordAt(const std::string& bytes, int64_t n) {
    ProfileRecord record;
    const size_t at = static_cast<size_t>(n - 1) * RecordSize;
    for (size_t i = 0; i < RecordSize && at + i < bytes.size(); ++i)
        record.bytes[i] = static_cast<uint8_t>(bytes[at + i]);
    return record;
}

// A watcher of the writer that runs an action once the backup is kept, before the first change
// is read again and written: the moment another program's write meets the change's window.
class AfterBackupDo final : public WriteHooks {
  public:
    explicit AfterBackupDo(std::function<void()> action) : action_(std::move(action)) {}
    // Runs the action.
    void AfterBackup() override { action_(); }

  private:
    std::function<void()> action_;
};

// A keyboard over a scripted one that runs a look at the screen before a given key is read.
class ProbedKeyboard final : public Keyboard {
  public:
    explicit ProbedKeyboard(ScriptedKeyboard& inner) : inner_(inner) {}
    // Runs the action when the key of that index (counted from 0) is about to be read.
    void Before(size_t keyIndex, std::function<void()> action) {
        probes_[keyIndex] = std::move(action);
    }
    Key ReadKey() override {
        const auto probe = probes_.find(read_);
        if (probe != probes_.end()) {
            auto action = std::move(probe->second);
            probes_.erase(probe);
            action();
        }
        ++read_;
        return inner_.ReadKey();
    }
    void DiscardTypeAhead() override { inner_.DiscardTypeAhead(); }
    bool WaitForKeyPress(double seconds) override { return inner_.WaitForKeyPress(seconds); }
    bool IsConsole() const override { return inner_.IsConsole(); }
    size_t KeysRead() const { return read_; }
    // True when every probe ran.
    bool AllProbesRan() const { return probes_.empty(); }

  private:
    ScriptedKeyboard& inner_;
    std::map<size_t, std::function<void()>> probes_;
    size_t read_ = 0;
};

// A catalogue of n questions labelled Q1, Q2, ... padded to 18 characters.
inline QuestionCatalogue MakeCatalogue(int count) {
    QuestionCatalogue catalogue;
    catalogue.questionCount = count;
    for (int i = 1; i <= count; ++i) {
        QuestionEntry& entry = catalogue.entries[static_cast<size_t>(i - 1)];
        entry.firstItem = "item" + std::to_string(i);
        entry.secondItem = "X";
        entry.label = "Question " + std::to_string(i);
        entry.label.resize(LabelWidth, ' ');
    }
    return catalogue;
}

// Everything an operation runs on, in a scratch current directory.
struct OperationBench {
    TempDir directory;
    CurrentDirectory inDirectory{directory.path()};
    ScriptedKeyboard keys;
    ProbedKeyboard keyboard{keys};
    NullDisplay display;
    Console console{keyboard, display};
    FixedClock clock;
    Context context;

    explicit OperationBench(int questionCount = MaxQuestions, Date today = {1999, 9, 16},
                            std::string pictureDirectory = "PICTURES\\")
        : clock(today), context(console, Configuration{}, MakeCatalogue(questionCount), clock) {
        context.configuration.pictureDirectory = std::move(pictureDirectory);
    }
    const Screen& screen() const { return console.screen(); }
};

// The characters of a row from a column on, as shown.
inline std::string RowText(const Screen& screen, int row, int col = 1, int length = -1) {
    if (length < 0) length = ScreenCols - col + 1;
    std::string text;
    for (int c = col; c < col + length; ++c)
        text += static_cast<char>(screen.At(row, c).ch);
    return text;
}

// True when every cell of a run on a row holds the attribute.
inline ::testing::AssertionResult RunHasAttr(const Screen& screen, int row, int col, int length,
                                             uint8_t attr) {
    for (int c = col; c < col + length; ++c)
        if (screen.At(row, c).attr != attr)
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << c << " has attribute 0x" << std::hex
                   << int(screen.At(row, c).attr) << ", expected 0x" << int(attr);
    return ::testing::AssertionSuccess();
}

// True when a whole row is blank, whatever its colours.
inline bool RowIsBlank(const Screen& screen, int row) {
    return RowText(screen, row) == std::string(ScreenCols, ' ');
}

// Where a text stands on the screen, as (row, column), or (0, 0) when it is nowhere.
inline std::pair<int, int> Find(const Screen& screen, std::string_view text) {
    for (int row = 1; row <= ScreenRows; ++row) {
        const size_t at = RowText(screen, row).find(text);
        if (at != std::string::npos) return {row, static_cast<int>(at) + 1};
    }
    return {0, 0};
}

} // namespace quimbret::test
