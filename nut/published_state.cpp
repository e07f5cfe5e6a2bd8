#include "published_state.h"

#include "words.h"

namespace vrxnut {

Lines PublishedState::SetValue(const std::string& name, const std::string& value) {
    auto [place, added] = m_variables.try_emplace(name);
    if (!added && place->second.value == value) return {};
    place->second.value = value;
    return {"SETINFO " + name + " " + Quoted(value)};
}

Lines PublishedState::Remove(const std::string& name) {
    if (m_variables.erase(name) == 0) return {};
    return {"DELINFO " + name};
}

Lines PublishedState::MakeWritable(const std::string& name, const std::vector<std::string>& choices) {
    Variable& variable = m_variables[name];
    variable.writable = true;
    variable.choices = choices;
    Lines lines{"SETFLAGS " + name + " RW NUMBER"};
    for (const std::string& choice : choices) lines.push_back("ADDENUM " + name + " " + Quoted(choice));
    return lines;
}

Lines PublishedState::AddCommand(const std::string& name) {
    if (!m_commands.insert(name).second) return {};
    return {"ADDCMD " + name};
}

Lines PublishedState::SetStale(bool stale) {
    if (stale == m_stale) return {};
    m_stale = stale;
    return {stale ? "DATASTALE" : "DATAOK"};
}

const std::string* PublishedState::Value(const std::string& name) const {
    const auto found = m_variables.find(name);
    return found == m_variables.end() ? nullptr : &found->second.value;
}

Lines PublishedState::VariableLines(const std::string& name, const Variable& variable) const {
    Lines lines{"SETINFO " + name + " " + Quoted(variable.value)};
    if (variable.writable) {
        lines.push_back("SETFLAGS " + name + " RW NUMBER");
        for (const std::string& choice : variable.choices) lines.push_back("ADDENUM " + name + " " + Quoted(choice));
    }
    return lines;
}

Lines PublishedState::Dump() const {
    Lines lines;
    if (m_stale) lines.emplace_back("DATASTALE");
    for (const auto& [name, variable] : m_variables) {
        const Lines of_variable = VariableLines(name, variable);
        lines.insert(lines.end(), of_variable.begin(), of_variable.end());
    }
    for (const std::string& command : m_commands) lines.push_back("ADDCMD " + command);
    if (!m_stale) lines.emplace_back("DATAOK");
    lines.emplace_back("DUMPDONE");
    return lines;
}

}  // namespace vrxnut
