// RECALL's request text (MNP1, then a NUL, then MNP2) through the grammar: every form, the
// criteria list and the WHERE text built from it. Client text is spliced into SQL only
// quoted, so whatever the caller wrote, the WHERE text must read as the dialect and keep
// exactly one literal per criterion value.
#include "commands/recall_grammar.h"
#include "engine/sqlite/jet_sql.h"
#include "host/text.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace mnemora;
using namespace mnemora::commands::recall;

void mustTranslate(const QString& where, const QString& request) {
    const QString sql = QStringLiteral("SELECT DISTINCT Props.ObjectID FROM Props") + where;
    auto translated = engine::sqlite::translateJetSql(sql);
    if (translated && translated->isSelect) return;
    std::fprintf(stderr, "request: %s\nsql: %s\nerror: %s\n", qPrintable(request), qPrintable(sql),
                 translated ? "not a SELECT" : qPrintable(translated.status().error().description));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t split = 0;
    while (split < size && bytes[split] != '\0') ++split;
    const QString mnp1 = QString::fromUtf8(bytes, qsizetype(split));
    const QString mnp2 = split < size ? QString::fromUtf8(bytes + split + 1, qsizetype(size - split - 1)) : QString();

    const QString u1 = host::Trim(mnp1).toUpper();
    for (int pool : {0, 1}) {
        for (bool development : {false, true}) (void)formOf(u1, pool, development);
    }
    (void)containsTextOf(u1);
    (void)poolTextOf(mnp2, host::Trim(mnp2).toUpper());

    const CriteriaClause fromRequest = parseCriteria(criteriaListOf(mnp1, u1));
    mustTranslate(fromRequest.where, mnp1);
    mustTranslate(fromRequest.searchWhere, mnp1);
    // The list as a whole, whatever the request's shape: any text may be a criteria list.
    const CriteriaClause fromText = parseCriteria(mnp1);
    mustTranslate(fromText.where, mnp1);
    mustTranslate(fromText.searchWhere, mnp1);
    return 0;
}
