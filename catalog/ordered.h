#pragma once
// A map that keeps its keys in the order they were added: the catalogue's
// tables are shown and searched in row order.
#include <QString>
#include <utility>
#include <vector>

namespace qn {

template <class V>
class OrderedMap {
public:
    using Row = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Row> rows) : m_rows(rows) {}

    void append(const QString &key, V value) { m_rows.emplace_back(key, std::move(value)); }
    // The row's value, or nullptr when the key is absent (exact, case-sensitive).
    const V *value(const QString &key) const
    {
        for (const Row &r : m_rows)
            if (r.first == key)
                return &r.second;
        return nullptr;
    }
    bool contains(const QString &key) const { return value(key) != nullptr; }
    std::vector<QString> keys() const
    {
        std::vector<QString> k;
        k.reserve(m_rows.size());
        for (const Row &r : m_rows)
            k.push_back(r.first);
        return k;
    }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row &at(std::size_t i) const { return m_rows.at(i); }
    typename std::vector<Row>::const_iterator begin() const { return m_rows.begin(); }
    typename std::vector<Row>::const_iterator end() const { return m_rows.end(); }

private:
    std::vector<Row> m_rows;
};

} // namespace qn
