/*
 * Builds the SQL that installs the helper functions of the mnemora schema and installs it on a
 * database. The helpers are case mappings, text keys with their comparison operators, string
 * functions, LIKE matching, triggers and a version number. caseMap collects how characters beyond
 * ASCII map under a Qt or text-key rule, and caseFunction turns that into a PL/pgSQL function.
 * serverFunctionStatements gathers every statement in the order they must run.
 * ensureServerFunctions compares the installed version, takes an advisory lock, compares again and
 * runs the statements in one transaction.
 */
#include "engine/postgres/server_functions.h"

#include "engine/postgres/pg_connection.h"
#include "engine/sqlite/text_key.h"

#include <algorithm>
#include <functional>

namespace mnemora::engine::postgres {

namespace {

// One character's mapping: kept in `from`/`to` when it maps to one character, in `multi`
// when to several (the function replaces those first, then translates the rest).
struct CaseMap {
    // Characters sit in code point order, so the n-th character of `from` maps to the n-th of
    // `to`, the pairing translate() expects.
    QString from, to;
    QList<std::pair<QString, QString>> multi;
};

// Starts at 0x80 because the generated function handles ASCII with the built-in function. It keeps
// only characters whose mapping differs from themselves.
CaseMap caseMap(const std::function<QString(const QString&)>& map) {
    CaseMap out;
    // No letter with a case mapping lies beyond the first two planes.
    for (char32_t cp = 0x80; cp < 0x20000; ++cp) {
        // Surrogate code points are no characters on their own, so they are skipped rather than
        // built into a string.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const QString c = QString::fromUcs4(&cp, 1);
        const QString mapped = map(c);
        if (mapped == c) continue;
        // Counts code points, not UTF-16 units, so a character beyond the first plane that maps to
        // one such character still goes into from/to.
        if (mapped.toUcs4().size() == 1) {
            out.from += c;
            out.to += mapped;
        } else {
            out.multi.append({c, mapped});
        }
    }
    return out;
}

// Makes a SQL string literal by doubling each single quote, e.g. it's becomes 'it''s'.
QString literal(const QString& text) {
    QString body = text;
    body.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

// A function that maps ASCII with `asciiFunction` (under the "C" collation, ASCII only)
// and every other character by `map`. It is PL/pgSQL on purpose: the database keeps its
// compiled form for the session, where a SQL function with this body is planned again in
// every statement that calls it (and, inlined, makes every such statement slow to plan).
QString caseFunction(const char* name, const char* asciiFunction, const std::function<QString(const QString&)>& map) {
    // The multi-character mappings become nested replace calls. For example, with "ß" to "SS" and
    // one more expansion the expression is replace(replace(a, 'ß', 'SS'), c2, m2). `chars` gathers
    // those characters into a bracket class.
    const CaseMap m = caseMap(map);
    QString replaced = QStringLiteral("a");
    QString chars;
    for (const auto& [c, mapped] : m.multi) {
        replaced = QStringLiteral("replace(%1, %2, %3)").arg(replaced, literal(c), literal(mapped));
        chars += c;
    }
    // Text that is all ASCII returns the built-in result at once. Otherwise the replace chain runs
    // only when a multi-mapped character is present. translate then maps the single characters
    // that remain.
    return QStringLiteral("CREATE OR REPLACE FUNCTION mnemora.%1(t text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
                          "PARALLEL SAFE AS $f$ DECLARE a text COLLATE \"C\" := %2(t COLLATE \"C\"); BEGIN "
                          "IF t ~ '^[\\x01-\\x7f]*$' THEN RETURN a; END IF; IF a ~ %3 THEN a := %4; END IF; "
                          "RETURN translate(a, %5, %6); END $f$")
        .arg(QLatin1String(name), QLatin1String(asciiFunction), literal(QLatin1Char('[') + chars + QLatin1Char(']')),
             replaced, literal(m.from), literal(m.to));
}

// `?` in a LIKE pattern stands for one character of the text, also one that upper-cases
// to several ("ß" to "SS"): in the upper-cased text it matches one of those expansions.
QString oneCharacterPattern() {
    // Collects each distinct upper-case expansion once, whatever character it came from.
    QStringList expansions;
    for (const auto& [c, mapped] : caseMap([](const QString& c) { return c.toUpper(); }).multi) {
        if (!expansions.contains(mapped)) expansions << mapped;
    }
    // Longest first, so the alternation lists e.g. a three-letter expansion before a two-letter
    // one. The final `.` takes any other single character.
    std::sort(expansions.begin(), expansions.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return QStringLiteral("(?:%1|.)").arg(expansions.join(QLatin1Char('|')));
}

}  // namespace

// Functions that later ones call come first: the schema, then text_key and jet_ucase, and
// like_regex before jet_like. A LANGUAGE sql body is checked against the functions that exist when
// it is created. Every statement can run again over an earlier install.
QStringList serverFunctionStatements() {
    QStringList out{
        QStringLiteral("CREATE SCHEMA IF NOT EXISTS mnemora"),
        caseFunction("text_key", "lower", [](const QString& c) { return sqlite::textKey(c); }),
        caseFunction("jet_ucase", "upper", [](const QString& c) { return c.toUpper(); }),
        caseFunction("jet_lcase", "lower", [](const QString& c) { return c.toLower(); }),
    };
    // A number is its own key, so that ORDER BY mnemora.text_key(column) serves any column.
    for (const char* type : {"smallint", "integer", "bigint", "double precision"}) {
        // Returns its argument unchanged, so a numeric column sorts by its own value under the
        // same function name.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION mnemora.text_key(t %1) RETURNS %1 LANGUAGE sql IMMUTABLE "
                              "STRICT PARALLEL SAFE AS $f$ SELECT t $f$")
                   .arg(QLatin1String(type));
    }
    // Each pair is an operator symbol and the suffix of its function name. The functions compare
    // folded keys under the "C" collation, which orders by code point.
    const char* comparisons[][2] = {{"=", "eq"}, {"<>", "ne"}, {"<", "lt"}, {">", "gt"}, {"<=", "le"}, {">=", "ge"}};
    // CREATE OPERATOR cannot replace an existing operator, so the DO block creates it only when no
    // mnemora operator of that name exists yet. The check goes by name alone.
    for (const auto& [op, name] : comparisons) {
        out << QStringLiteral("CREATE OR REPLACE FUNCTION mnemora.key_%1(a text, b text) RETURNS boolean LANGUAGE sql "
                              "IMMUTABLE PARALLEL SAFE AS $f$ SELECT mnemora.text_key(a) %2 mnemora.text_key(b) "
                              "COLLATE \"C\" $f$")
                   .arg(QLatin1String(name), QLatin1String(op))
            << QStringLiteral("DO $d$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_operator o JOIN pg_namespace n ON n.oid = "
                              "o.oprnamespace WHERE n.nspname = 'mnemora' AND o.oprname = '%1') THEN CREATE OPERATOR "
                              "mnemora.%1 (LEFTARG = text, RIGHTARG = text, FUNCTION = mnemora.key_%2); END IF; END $d$")
                   .arg(QLatin1String(op), QLatin1String(name));
    }
    // Counts are rounded and negatives clamped to 0, e.g. jet_left('abc', 1.6) is 'ab'. jet_instr
    // ignores case and offsets by the start: s=3, 'abcabc', 'c' gives 1+3-1=3; c=0 compares
    // exactly. jet_concat is null only when every part is. jet_val drops blanks and reads &H hex,
    // &O octal or a leading number with a d exponent: ' 12 3x' gives 123, '1d2' gives 100, no
    // number gives 0. like_regex maps *, ?, # and [!…] and escapes other ASCII punctuation. An
    // unclosed [ raises 2201B.
    out << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_len(t text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT "
               "AS $f$ SELECT char_length(t) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_len(t double precision) RETURNS integer LANGUAGE sql IMMUTABLE "
               "STRICT AS $f$ SELECT char_length(t::text) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_left(t text, n double precision) RETURNS text LANGUAGE sql "
               "IMMUTABLE STRICT AS $f$ SELECT left(t, greatest(round(n)::integer, 0)) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_right(t text, n double precision) RETURNS text LANGUAGE sql "
               "IMMUTABLE STRICT AS $f$ SELECT right(t, greatest(round(n)::integer, 0)) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_mid(t text, s double precision) RETURNS text LANGUAGE sql "
               "IMMUTABLE STRICT AS $f$ SELECT substr(t, round(s)::integer) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_mid(t text, s double precision, n double precision) RETURNS "
               "text LANGUAGE sql IMMUTABLE STRICT AS $f$ SELECT substr(t, round(s)::integer, "
               "greatest(round(n)::integer, 0)) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_instr(a text, b text) RETURNS integer LANGUAGE sql IMMUTABLE "
               "STRICT AS $f$ SELECT strpos(mnemora.jet_ucase(a), mnemora.jet_ucase(b)) $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_instr(s double precision, a text, b text) RETURNS integer "
               "LANGUAGE sql IMMUTABLE STRICT AS $f$ SELECT CASE WHEN p = 0 THEN 0 ELSE p + round(s)::integer - 1 END "
               "FROM (SELECT strpos(substr(mnemora.jet_ucase(a), round(s)::integer), mnemora.jet_ucase(b)) AS p) x $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_instr(s double precision, a text, b text, c double precision) "
               "RETURNS integer LANGUAGE sql IMMUTABLE STRICT AS $f$ SELECT CASE WHEN c <> 0 THEN "
               "mnemora.jet_instr(s, a, b) ELSE (SELECT CASE WHEN p = 0 THEN 0 ELSE p + round(s)::integer - 1 END "
               "FROM (SELECT strpos(substr(a, round(s)::integer), b) AS p) x) END $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_concat(VARIADIC a text[]) RETURNS text LANGUAGE sql IMMUTABLE "
               "AS $f$ SELECT CASE WHEN (SELECT bool_and(x IS NULL) FROM unnest(a) x) THEN NULL "
               "ELSE array_to_string(a, '') END $f$")
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_val(t double precision) RETURNS double precision LANGUAGE sql "
               "IMMUTABLE STRICT AS $f$ SELECT t $f$")
        << QStringLiteral(R"SQL(CREATE OR REPLACE FUNCTION mnemora.jet_val(t text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE STRICT AS $f$
DECLARE s text := regexp_replace(t, '[ \t\n]', '', 'g'); m text[]; v double precision := 0; d text;
BEGIN
  IF s ~* '^&h' THEN
    m := regexp_match(s, '^&[hH]([0-9a-fA-F]{1,15})');
    IF m IS NULL THEN RETURN 0; END IF;
    RETURN ('x' || lpad(m[1], 16, '0'))::bit(64)::bigint;
  ELSIF s ~* '^&o' THEN
    m := regexp_match(s, '^&[oO]([0-7]{1,20})');
    IF m IS NULL THEN RETURN 0; END IF;
    FOREACH d IN ARRAY regexp_split_to_array(m[1], '') LOOP v := v * 8 + d::integer; END LOOP;
    RETURN v;
  END IF;
  m := regexp_match(s, '^([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eEdD][+-]?[0-9]+)?)');
  IF m IS NULL THEN RETURN 0; END IF;
  RETURN translate(m[1], 'dD', 'ee')::double precision;
END $f$)SQL")
        << QStringLiteral(R"SQL(CREATE OR REPLACE FUNCTION mnemora.like_regex(p text) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT AS $f$
DECLARE r text := '^'; i integer := 1; n integer := char_length(p); c text; j integer; body text;
BEGIN
  WHILE i <= n LOOP
    c := substr(p, i, 1);
    IF c = '*' THEN r := r || '.*';
    ELSIF c = '?' THEN r := r || %1;
    ELSIF c = '#' THEN r := r || '[0-9]';
    ELSIF c = '[' THEN
      j := strpos(substr(p, i + 1), ']');
      IF j = 0 THEN RAISE EXCEPTION 'invalid pattern string %', p USING ERRCODE = '2201B'; END IF;
      body := substr(p, i + 1, j - 1);
      IF body <> '' THEN
        IF left(body, 1) = '!' AND char_length(body) > 1 THEN
          r := r || '[^' || replace(replace(replace(substr(body, 2), '\', '\\'), '[', '\['), '^', '\^') || ']';
        ELSE
          r := r || '[' || replace(replace(replace(body, '\', '\\'), '[', '\['), '^', '\^') || ']';
        END IF;
      END IF;
      i := i + j;
    ELSIF c ~ '[[:alnum:]]' OR c ~ '[^[:ascii:]]' THEN r := r || c;
    ELSE r := r || '\' || c;
    END IF;
    i := i + 1;
  END LOOP;
  RETURN r || '$';
END $f$)SQL").arg(literal(oneCharacterPattern()))
        << QStringLiteral(
               "CREATE OR REPLACE FUNCTION mnemora.jet_like(v text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE "
               "STRICT AS $f$ SELECT mnemora.jet_ucase(v) ~ mnemora.like_regex(mnemora.jet_ucase(p)) $f$")
        << QStringLiteral(R"SQL(CREATE OR REPLACE FUNCTION mnemora.delete_owned() RETURNS trigger
LANGUAGE plpgsql AS $f$
BEGIN
  EXECUTE format('DELETE FROM %I.props WHERE objectid = $1', TG_TABLE_SCHEMA) USING OLD.objectid;
  EXECUTE format('DELETE FROM %I.methods WHERE objectid = $1', TG_TABLE_SCHEMA) USING OLD.objectid;
  RETURN NULL;
END $f$)SQL")
        // Rows written with an identifier of their own move the counter past it, so that no
        // identifier is given twice.
        << QStringLiteral(R"SQL(CREATE OR REPLACE FUNCTION mnemora.advance_counter() RETURNS trigger
LANGUAGE plpgsql AS $f$
DECLARE counter regclass := pg_get_serial_sequence(format('%I.%I', TG_TABLE_SCHEMA, TG_TABLE_NAME), TG_ARGV[0])::regclass;
        top bigint;
BEGIN
  EXECUTE format('SELECT max(%I) FROM inserted', TG_ARGV[0]) INTO top;
  IF top > coalesce(pg_sequence_last_value(counter), 0) THEN PERFORM setval(counter, top); END IF;
  RETURN NULL;
END $f$)SQL")
        << QStringLiteral("CREATE OR REPLACE FUNCTION mnemora.version() RETURNS integer LANGUAGE sql IMMUTABLE AS "
                          "$f$ SELECT %1 $f$")
               .arg(kServerFunctionsVersion);
    return out;
}

// The version the database has: 0 when the functions are missing.
static Result<int> installedVersion(PgConnection& connection) {
    // to_regprocedure yields null for a missing function instead of an error, so a database
    // without the schema reads as version 0.
    auto present = connection.queryValue(QStringLiteral("SELECT to_regprocedure('mnemora.version()') IS NOT NULL"));
    if (!present) return present.status();
    if (!present->toBool()) return 0;
    auto version = connection.queryValue(QStringLiteral("SELECT mnemora.version()"));
    if (!version) return version.status();
    return version->toInt();
}

Status ensureServerFunctions(PgConnection& connection) {
    auto version = installedVersion(connection);
    if (!version) return version.status();
    // A version at or above this code's needs no lock and no writes, and a newer install is left
    // as it is.
    if (*version >= kServerFunctionsVersion) return Status::ok();
    // Openers of a database with older or no functions install under one lock; the
    // statements may run again over what is there. The session's short lock wait is for
    // pool writes: an opener that meets another one installing waits for it to finish.
    if (auto s = connection.execSimple(QStringLiteral("BEGIN; SET LOCAL lock_timeout = %1; SELECT pg_advisory_xact_lock(%2)")
                                           .arg(kInstallWaitMillis)
                                           .arg(kInstallLockKey));
        !s) {
        (void)connection.execSimple(QStringLiteral("ROLLBACK"));
        // A failed BEGIN, lock-timeout setting or lock wait ends here, after the rollback, with
        // that failure.
        return s;
    }
    // Another opener may have installed while this one waited for the lock, so the version is read
    // again under it.
    auto again = installedVersion(connection);
    Status status = again.status();
    if (status && *again < kServerFunctionsVersion) {
        // The statements run in order inside the locked transaction, and the first failure stops
        // the rest.
        for (const QString& sql : serverFunctionStatements()) {
            status = connection.execSimple(sql);
            if (!status) break;
        }
    }
    (void)connection.execSimple(status ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    // The result of COMMIT or ROLLBACK is not returned, only that of the install. Ending the
    // transaction also releases the advisory lock.
    return status;
}

}  // namespace mnemora::engine::postgres
