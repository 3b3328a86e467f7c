// The program killed with SIGKILL at random moments of each operation that writes:
// KELVARO.USR must always be present and complete, every record either as it was or
// as the operation meant it, and only the records meant to go may be missing. The one
// exception the kernel allows: it looks for a fatal signal between the pages of one write,
// so a kill in that instant leaves the one record being written new up to a page boundary
// of the file and old after it. A change written as several spans (a reset's answers, active
// word and reset mark) may likewise be killed between two of its spans, leaving that one
// record with its first spans new and each field whole. That record is counted and printed;
// any other difference fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "support/profiles.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quimbret::test {
namespace {

constexpr int RecordTotal = 3000;
constexpr int Moments = 120;

// What an operation does to the file, record by record.
struct Effect {
    std::function<ProfileRecord(const ProfileRecord&)>
        changed;                                    // the record as the operation leaves it
    std::function<bool(const ProfileRecord&)> kept; // kept by the rebuild (changed form)
    bool rebuilds;
    std::vector<Field> spans{}; // the spans of a change, in the order written; none: one write
};

// True when a record is the old one with the first spans of the change (not all of them)
// written: a kill between two writes of one change.
bool BetweenSpans(const ProfileRecord& got, const ProfileRecord& old, const ProfileRecord& changed,
                  const std::vector<Field>& spans) {
    ProfileRecord partial = old;
    for (size_t k = 0; k + 1 < spans.size(); ++k) {
        const Field span = spans[k];
        std::copy_n(changed.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset), span.width,
                    partial.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset));
        if (got == partial) return true;
    }
    return false;
}

Date Today() {
    return SystemClock().Today();
}

// The original file: recent, old and undated, inactive and already deleted profiles.
std::vector<ProfileRecord> Originals() {
    const Date today = Today();
    std::vector<ProfileRecord> out;
    for (int i = 0; i < RecordTotal; ++i) {
        ProfileSpec shape;
        shape.name = "USER " + std::to_string(100000 + i);
        shape.date =
            i % 3 == 0 ? DateText(DaysBefore(today, 400)) : DateText(DaysBefore(today, i % 20));
        if (i % 29 == 0) shape.date = "        ";
        shape.active = i % 7 == 0 ? 0 : 1;
        shape.deleted = i % 10 == 0 ? static_cast<int16_t>(i % 20 == 0 ? 1 : -1) : 0;
        out.push_back(MakeProfile(shape));
    }
    return out;
}

// True when record number `index` (from 0) of the file is `changed` up to a page boundary
// of the file and `old` after it, the boundary falling inside the record.
bool CutAtPageBoundary(const ProfileRecord& got, const ProfileRecord& old,
                       const ProfileRecord& changed, size_t index) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t start = index * RecordSize;
    const size_t cut = (start / page + 1) * page - start; // the boundary within the record
    if (cut >= RecordSize) return false;
    return std::equal(got.bytes.begin(), got.bytes.begin() + cut, changed.bytes.begin()) &&
           std::equal(got.bytes.begin() + cut, got.bytes.end(), old.bytes.begin() + cut);
}

// Checks one file state against the originals and the operation's effect; returns
// "marked" for a file still holding every record, "rebuilt" for the rebuilt file. At most
// one record may be cut at a page boundary or between two spans; `cut` tells whether one was.
std::string Check(const std::string& bytes, const std::vector<ProfileRecord>& originals,
                  const Effect& effect, bool* midway = nullptr, bool* cut = nullptr) {
    if (bytes.size() % RecordSize != 0) return "torn: size " + std::to_string(bytes.size());
    const auto records = Split(bytes);
    if (records.size() == originals.size()) {
        bool allMarkedOrOld = true;
        size_t changed = 0, meant = 0, cuts = 0;
        for (size_t i = 0; i < records.size() && allMarkedOrOld; ++i) {
            const ProfileRecord c = effect.changed(originals[i]);
            allMarkedOrOld = records[i] == originals[i] || records[i] == c;
            if (!allMarkedOrOld && cuts == 0 &&
                (CutAtPageBoundary(records[i], originals[i], c, i) ||
                 BetweenSpans(records[i], originals[i], c, effect.spans))) {
                allMarkedOrOld = true;
                ++cuts;
            }
            if (c != originals[i]) ++meant;
            if (c != originals[i] && records[i] == c) ++changed;
        }
        if (midway) *midway = changed > 0 && changed < meant;
        if (cut) *cut = cuts > 0;
        if (allMarkedOrOld) return "marked";
    }
    if (effect.rebuilds) {
        std::vector<ProfileRecord> expected;
        for (const auto& o : originals) {
            const ProfileRecord c = effect.changed(o);
            if (effect.kept(c)) expected.push_back(c);
        }
        if (records == expected) return "rebuilt";
    }
    return "damaged: " + std::to_string(records.size()) + " records";
}

// Runs an operation once unkilled, then kills it at random moments and checks every state.
void KillAtRandomMoments(const std::string& script, const Effect& effect, unsigned seed) {
    const auto originals = Originals();
    const std::string original = Concat(originals);
    auto prepare = [&](TempDir& dir) {
        WriteSetup(dir.path());
        WriteFile(dir / "KELVARO.USR", original);
    };
    std::chrono::nanoseconds full;
    {
        TempDir dir;
        prepare(dir);
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = RunScripted({dir.path(), {"KELVARO.CFG"}, script});
        full = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(r.exitStatus, 0) << r.output;
        ASSERT_EQ(Check(ReadFile(dir / "KELVARO.USR"), originals, effect),
                  effect.rebuilds ? "rebuilt" : "marked");
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, full.count() * 6 / 5);
    std::map<std::string, int> seen;
    for (int k = 0; k < Moments; ++k) {
        TempDir dir;
        prepare(dir);
        ScriptedRun run({dir.path(), {"KELVARO.CFG"}, script});
        std::this_thread::sleep_for(std::chrono::nanoseconds(moment(random)));
        run.Kill(SIGKILL);
        run.Wait();
        ASSERT_TRUE(Exists(dir / "KELVARO.USR")) << "moment " << k;
        bool midway = false, cut = false;
        const std::string state =
            Check(ReadFile(dir / "KELVARO.USR"), originals, effect, &midway, &cut);
        ASSERT_TRUE(state == "marked" || state == "rebuilt") << state << " at moment " << k;
        ++seen[state];
        if (midway) ++seen["midway"];
        if (cut) {
            ++seen["cut"];
            std::printf("moment %d: the record in the write was cut at a page boundary or "
                        "between its spans\n",
                        k);
        }
    }
    std::printf("%d moments tried over %.1f ms: %d with every record as it was or marked "
                "(%d of them part-way through the pass, %d with a record cut at a page "
                "boundary), %d rebuilt\n",
                Moments, static_cast<double>(full.count()) / 1e6, seen["marked"], seen["midway"],
                seen["cut"], seen["rebuilt"]);
}

// The states a kill may leave, told apart: a record cut at a page boundary of the file
// (new before it, old after it) is allowed once; a cut anywhere else, or a second cut
// record, or a record cut the other way round, is damage.
TEST(KillAtAnyMoment, TellsACutAtAPageBoundaryFromDamage) {
    const auto originals = Originals();
    const Effect reset{
        [](const ProfileRecord& r) { return r.DeletedFlag() != 0 ? r : AfterReset(r); },
        [](const ProfileRecord&) { return true; }, false};
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Records 4 and 8 (from 0) cross the first and second page boundaries; both are live.
    ASSERT_LT(4 * RecordSize, page);
    ASSERT_GT(5 * RecordSize, page);
    std::vector<ProfileRecord> done;
    for (const auto& o : originals)
        done.push_back(reset.changed(o));
    // Writes the first records done and the rest as they were, with a record cut at `at`
    // bytes into the file: `firstPart` before the cut, the other form after it.
    auto cutFile = [&](size_t recordsDone, size_t at, const std::vector<ProfileRecord>& firstPart,
                       const std::vector<ProfileRecord>& secondPart) {
        std::vector<ProfileRecord> records(done.begin(), done.begin() + recordsDone);
        records.insert(records.end(), originals.begin() + recordsDone, originals.end());
        std::string bytes = Concat(records);
        const std::string first = Concat(firstPart), second = Concat(secondPart);
        const size_t record = at / RecordSize;
        bytes.replace(record * RecordSize, at - record * RecordSize,
                      first.substr(record * RecordSize, at - record * RecordSize));
        bytes.replace(at, (record + 1) * RecordSize - at,
                      second.substr(at, (record + 1) * RecordSize - at));
        return bytes;
    };
    struct CutCase {
        const char* name;
        std::string bytes;
        std::string state;
        bool cut;
    };
    const CutCase cases[] = {
        {"new up to the page boundary", cutFile(4, page, done, originals), "marked", true},
        {"new up to the second page boundary", cutFile(8, 2 * page, done, originals), "marked",
         true},
        {"new up to another byte", cutFile(4, page - 100, done, originals), "damaged: 3000 records",
         false},
        {"old up to the page boundary, new after it", cutFile(4, page, originals, done),
         "damaged: 3000 records", false},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = false;
        EXPECT_EQ(Check(c.bytes, originals, reset, nullptr, &cut), c.state);
        EXPECT_EQ(cut, c.cut);
    }
    // Two records cut at their page boundaries cannot come from one kill.
    std::string twice = cutFile(4, page, done, originals);
    const std::string second = cutFile(8, 2 * page, done, originals);
    twice.replace(8 * RecordSize, RecordSize, second.substr(8 * RecordSize, RecordSize));
    EXPECT_EQ(Check(twice, originals, reset), "damaged: 3000 records");

    // A reset killed between its spans: its first spans new and the rest old is allowed once;
    // a later span new before an earlier one is damage.
    Effect spanned = reset;
    spanned.spans = {fields::answers, fields::activeFlag, fields::resetMark};
    auto withSpans = [&](std::initializer_list<Field> spans) {
        ProfileRecord record = originals[4];
        for (const Field span : spans)
            std::copy_n(done[4].bytes.begin() + static_cast<std::ptrdiff_t>(span.offset),
                        span.width,
                        record.bytes.begin() + static_cast<std::ptrdiff_t>(span.offset));
        std::vector<ProfileRecord> records = originals;
        records[4] = record;
        return Concat(records);
    };
    bool cut = false;
    EXPECT_EQ(
        Check(withSpans({fields::answers, fields::activeFlag}), originals, spanned, nullptr, &cut),
        "marked");
    EXPECT_TRUE(cut);
    EXPECT_EQ(Check(withSpans({fields::resetMark}), originals, spanned), "damaged: 3000 records");
}

TEST(KillAtAnyMoment, ReviewDeletions) {
    // "!" shows every live record; every second one shown is deleted.
    const auto originals = Originals();
    std::string script = "1\r!\r";
    std::set<std::string> toDelete;
    int shown = 0;
    for (const auto& o : originals) {
        if (o.DeletedFlag() != 0) continue;
        if (shown++ % 2 == 0) {
            script += "d\r";
            toDelete.insert(FieldText(o, fields::userName));
        } else {
            script += "\r";
        }
    }
    script += "4\r";
    Effect effect{[&](const ProfileRecord& r) {
                      ProfileRecord c = r;
                      if (toDelete.count(FieldText(r, fields::userName))) c.SetDeletedFlag(1);
                      return c;
                  },
                  [](const ProfileRecord& r) { return r.DeletedFlag() == 0; }, true};
    KillAtRandomMoments(script, effect, 1);
}

TEST(KillAtAnyMoment, PurgeWithRebuild) {
    const Date today = Today();
    const std::string old = DateText(DaysBefore(today, 400));
    Effect effect{[&](const ProfileRecord& r) {
                      ProfileRecord c = r;
                      const std::string date = FieldText(r, fields::profileDate);
                      if (r.ActiveFlag() == 0 || date == old || date == "        ")
                          c.SetDeletedFlag(1);
                      return c;
                  },
                  [](const ProfileRecord& r) { return r.DeletedFlag() == 0; }, true};
    KillAtRandomMoments("2\r30\ry\r4\r", effect, 2);
}

TEST(KillAtAnyMoment, ResetQuestions) {
    Effect effect{[](const ProfileRecord& r) { return r.DeletedFlag() != 0 ? r : AfterReset(r); },
                  [](const ProfileRecord&) { return true; },
                  false,
                  {fields::answers, fields::activeFlag, fields::resetMark}};
    KillAtRandomMoments("3\r\r4\r", effect, 3);
}

} // namespace
} // namespace quimbret::test
