// completion bash: a bash completion script made from the tool's own
// commands, options and settings, so that it never lags behind them.
#include <CLI/CLI.hpp>

#include <memory>
#include <string_view>

#include "command_registry.h"
#include "gsensor_registers.h"
#include "settings_table.h"

namespace vrxctl {
namespace {

// The words the first argument of a command takes.
struct ArgumentWords {
    std::string_view command;  // "gsensor read"
    std::vector<std::string> (*words)();
};

std::vector<std::string> ReadableSettings() { return SettingNames(&Setting::Readable); }

std::vector<std::string> RegisterNames(int first) {
    std::vector<std::string> names{std::string(GsensorRegisterName(GSENSOR_FIRST_REGISTER))};
    for (int address = first; address <= GSENSOR_LAST_REGISTER; ++address) {
        names.emplace_back(GsensorRegisterName(address));
    }
    return names;
}

std::vector<std::string> ReadableRegisters() { return RegisterNames(GSENSOR_FIRST_WRITABLE); }

std::vector<std::string> WritableRegisters() {
    std::vector<std::string> names = RegisterNames(GSENSOR_FIRST_WRITABLE);
    names.erase(names.begin());
    return names;
}

std::vector<std::string> Shells() { return {"bash"}; }

const ArgumentWords ARGUMENT_WORDS[] = {
    {"get", ReadableSettings},
    {"set", ChangeableNames},
    {"gsensor read", ReadableRegisters},
    {"gsensor write", WritableRegisters},
    {"completion", Shells},
};

std::string SpaceSeparated(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

std::vector<const CLI::App*> Subcommands(const CLI::App& command) {
    return command.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// Options whose value is the next word; a path or file is completed as a file name.
bool TakesValue(const CLI::Option* option) { return option->nonpositional() && option->get_expected_min() > 0; }
bool TakesFile(const CLI::Option* option) {
    const std::string& text = option->get_option_text();
    return text.find("PATH") != std::string::npos || text.find("FILE") != std::string::npos;
}

struct ScriptParts {
    std::string command_cases;  // a word that names a command, after the command before it
    std::string option_cases;   // the options of each command, with the global ones
    std::string word_cases;     // the words of each command's first argument
};

std::string CaseLine(const std::string& pattern, const std::string& action) {
    return "        " + pattern + ") " + action + " ;;\n";
}

// "--port|--trace", or no case at all for no option.
std::string OptionsCaseLine(const std::vector<std::string>& names, const std::string& indent,
                            const std::string& action) {
    std::string pattern;
    for (const std::string& name : names) {
        pattern += (pattern.empty() ? "" : "|") + name;
    }
    return pattern.empty() ? "" : CaseLine(indent + pattern, action);
}

bool IsGlobal(const CLI::App& app, const CLI::Option* option) {
    return option != app.get_help_ptr() && !option->check_lname("version");
}

void AddCommand(ScriptParts& parts, const CLI::App& command, const std::string& path, const std::string& globals) {
    std::vector<std::string> names;
    for (const CLI::App* nested : Subcommands(command)) {
        const std::string nested_path = path.empty() ? nested->get_name() : path + " " + nested->get_name();
        parts.command_cases +=
            CaseLine("\"" + path + "/" + nested->get_name() + "\"", "command=\"" + nested_path + "\"");
        names.push_back(nested->get_name());
        AddCommand(parts, *nested, nested_path, globals);
    }
    std::string options = SpaceSeparated(OptionNames(command));
    const std::string with_globals = path.empty() ? options : options + " " + globals;
    parts.option_cases += CaseLine("\"" + path + "\"", "words=\"" + with_globals + "\"");
    for (const ArgumentWords& argument : ARGUMENT_WORDS) {
        if (argument.command == path) {
            names = argument.words();
        }
    }
    if (!names.empty()) {
        parts.word_cases += CaseLine("\"" + path + "/0\"", "words=\"" + SpaceSeparated(names) + "\"");
    }
}

std::string BashScript(const CLI::App& app) {
    ScriptParts parts;
    std::vector<std::string> global_names;
    std::vector<std::string> file_options;
    std::vector<std::string> value_options;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            if (IsGlobal(app, option)) global_names.push_back("--" + name);
            if (TakesValue(option)) (TakesFile(option) ? file_options : value_options).push_back("--" + name);
        }
    }
    AddCommand(parts, app, "", SpaceSeparated(global_names));
    std::vector<std::string> all_value_options = file_options;
    all_value_options.insert(all_value_options.end(), value_options.begin(), value_options.end());
    return "# bash completion for vrx4620ctl: its commands, options and settings.\n"
           "# Generated by \"vrx4620ctl completion bash\"; regenerate it after an update.\n"
           "_vrx4620ctl() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    case $prev in\n" +
           OptionsCaseLine(file_options, "", "COMPREPLY=($(compgen -f -- \"$cur\")); return") +
           OptionsCaseLine(value_options, "", "COMPREPLY=(); return") +
           "    esac\n"
           "    local command=\"\" arguments=0 i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n" +
           OptionsCaseLine(all_value_options, "    ", "((i++)); continue") +
           CaseLine("    -*", "continue") +
           "        esac\n"
           "        case \"$command/${COMP_WORDS[i]}\" in\n" +
           parts.command_cases +
           CaseLine("*", "((arguments++))") +
           "        esac\n"
           "    done\n"
           "    local words=\"\"\n"
           "    if [[ $cur == -* ]]; then\n"
           "        case \"$command\" in\n" +
           parts.option_cases +
           "        esac\n"
           "    else\n"
           "        case \"$command/$arguments\" in\n" +
           parts.word_cases +
           "        esac\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _vrx4620ctl vrx4620ctl\n";
}

}  // namespace

void SetUpCompletion(CLI::App& completion, CommandContext context) {
    auto shell = std::make_shared<std::string>();
    completion.add_option("SHELL", *shell, "the shell the script is for")->required()->check(CLI::IsMember(Shells()));
    WhenChosen(completion, context, [&app = *completion.get_parent(), shell](const CommandOutput& output) {
        output.PrintLine(BashScript(app));
        return EXIT_SUCCEEDED;
    });
}

}  // namespace vrxctl
