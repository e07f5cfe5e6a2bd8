// NUT's line syntax, for the driver socket and ups.conf, and the driver's
// settings from ups.conf and the command line.
#include <gtest/gtest.h>

#include "driver_options.h"
#include "published_state.h"
#include "ups_conf.h"
#include "words.h"

namespace {

using Words = std::vector<std::string>;

TEST(Words, SplitAsNutWritesThem) {
    const struct {
        const char* line;
        std::optional<Words> words;
    } cases[] = {
        {"PING", Words{"PING"}},
        {"SET ups.delay.shutdown \"300\" TRACKING abc", Words{"SET", "ups.delay.shutdown", "300", "TRACKING", "abc"}},
        {"SETINFO ups.alarm \"Over voltage, Fan error\"", Words{"SETINFO", "ups.alarm", "Over voltage, Fan error"}},
        {"desc = \"a \\\"quoted\\\" \\\\ word\"  # comment", Words{"desc", "=", "a \"quoted\" \\ word"}},
        {"  \t", Words{}},
        {"\"\"", Words{""}},
        {"SET x \"open", std::nullopt},
        {"SET x \\", std::nullopt},
    };
    for (const auto& each : cases) EXPECT_EQ(vrxnut::SplitWords(each.line), each.words) << each.line;
    const std::string tricky = "say \"hi\" \\ now";
    EXPECT_EQ(vrxnut::SplitWords("X " + vrxnut::Quoted(tricky)), (Words{"X", tricky}));
}

TEST(UpsConf, SectionsAndTheDriversSettings) {
    const vrxnut::ParsedUpsConf parsed = vrxnut::ParseUpsConf(
        "driverpath = /usr/lib/nut\npollinterval = 3\n[other]\n driver = dummy-ups\n port = x\n"
        "[board]\n driver = vrx4620\n port=/run/vrx4620/board.sock\n lead_time = 60\n nolock\n desc = \"The board\"\n",
        "ups.conf");
    ASSERT_TRUE(parsed.conf) << parsed.error;
    vrxnut::CommandLine line;
    line.name = "board";
    line.settings = {{"lead_time", "90"}};
    const vrxnut::ParsedSettings settings = vrxnut::ResolveSettings(line, *parsed.conf);
    ASSERT_TRUE(settings.settings) << settings.error;
    EXPECT_EQ(settings.settings->port, "/run/vrx4620/board.sock");
    EXPECT_EQ(settings.settings->lead_time.count(), 90);  // -x wins
    EXPECT_EQ(settings.settings->poll_interval.count(), 3);
    EXPECT_EQ(settings.settings->user, "nut");

    const struct {
        const char* name;
        std::string error;
    } refused[] = {{"other", "section [other] is for the driver dummy-ups, not vrx4620"},
                   {"missing", "ups.conf has no section [missing]"}};
    for (const auto& each : refused) {
        line.name = each.name;
        line.settings.clear();
        EXPECT_EQ(vrxnut::ResolveSettings(line, *parsed.conf).error, each.error);
    }
    line.name = "board";
    line.settings = {{"lead_tme", "5"}};
    EXPECT_NE(vrxnut::ResolveSettings(line, *parsed.conf).error.find("'lead_tme' is not a variable"), std::string::npos);
    line.settings = {{"lead_time", "soon"}};
    EXPECT_EQ(vrxnut::ResolveSettings(line, *parsed.conf).error, "'lead_time' wants whole seconds: soon");
    EXPECT_EQ(vrxnut::ParseUpsConf("[a]\nport = \"x\n", "ups.conf").error,
              "ups.conf:2: a quote is left open or a backslash ends the line");
}

TEST(PublishedState, TellsChangesOnceAndDumpsEverything) {
    vrxnut::PublishedState state;
    EXPECT_EQ(state.SetValue("ups.status", "OL"), (vrxnut::Lines{"SETINFO ups.status \"OL\""}));
    EXPECT_TRUE(state.SetValue("ups.status", "OL").empty());
    EXPECT_EQ(state.MakeWritable("ups.delay.start", {"10", "30"}),
              (vrxnut::Lines{"SETFLAGS ups.delay.start RW NUMBER", "ADDENUM ups.delay.start \"10\"",
                             "ADDENUM ups.delay.start \"30\""}));
    state.SetValue("ups.delay.start", "10");
    state.AddCommand("outlet.1.load.on");
    EXPECT_EQ(state.Dump(), (vrxnut::Lines{"DATASTALE", "SETINFO ups.delay.start \"10\"",
                                           "SETFLAGS ups.delay.start RW NUMBER", "ADDENUM ups.delay.start \"10\"",
                                           "ADDENUM ups.delay.start \"30\"", "SETINFO ups.status \"OL\"",
                                           "ADDCMD outlet.1.load.on", "DUMPDONE"}));
    EXPECT_EQ(state.SetStale(false), (vrxnut::Lines{"DATAOK"}));
    EXPECT_EQ(state.Dump().back(), "DUMPDONE");
    EXPECT_EQ(state.Dump()[state.Dump().size() - 2], "DATAOK");
    EXPECT_EQ(state.Remove("ups.status"), (vrxnut::Lines{"DELINFO ups.status"}));
    EXPECT_TRUE(state.Remove("ups.status").empty());
}

TEST(CommandLine, TakesWhatUpsdrvctlPasses) {
    const char* argv[] = {"vrx4620", "-a", "board", "-u", "nut", "-D", "-D", "-x", "lead_time=30", nullptr};
    const vrxnut::ParsedCommandLine parsed = vrxnut::ParseCommandLine(9, const_cast<char**>(argv));
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->name, "board");
    EXPECT_EQ(parsed.line->user, "nut");
    EXPECT_EQ(parsed.line->debug, 2);
    EXPECT_EQ(parsed.line->settings, (std::vector<std::pair<std::string, std::string>>{{"lead_time", "30"}}));
    const char* without_name[] = {"vrx4620", "-D", nullptr};
    EXPECT_EQ(vrxnut::ParseCommandLine(2, const_cast<char**>(without_name)).error,
              "-a NAME is needed: the section of ups.conf");
}

}  // namespace
