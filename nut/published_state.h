// What the driver tells upsd, kept so that a DUMPALL repeats it: the
// variables with their values, flags and enums, and the instant commands.
// Each change returns the socket lines that tell the clients of it, none when
// nothing changed.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vrxnut {

using Lines = std::vector<std::string>;

class PublishedState {
public:
    Lines SetValue(const std::string& name, const std::string& value);
    Lines Remove(const std::string& name);
    // A variable clients may SET, its values limited to `choices` (when any).
    Lines MakeWritable(const std::string& name, const std::vector<std::string>& choices);
    Lines AddCommand(const std::string& name);
    // Whether the board answers; the lines only when it changes.
    Lines SetStale(bool stale);

    bool Stale() const { return m_stale; }
    const std::string* Value(const std::string& name) const;
    // Everything, for DUMPALL: DATASTALE first when stale, DATAOK last when
    // not, then DUMPDONE.
    Lines Dump() const;

private:
    struct Variable {
        std::string value;
        bool writable = false;
        std::vector<std::string> choices;
    };
    Lines VariableLines(const std::string& name, const Variable& variable) const;

    std::map<std::string, Variable> m_variables;
    std::set<std::string> m_commands;
    bool m_stale = true;
};

}  // namespace vrxnut
