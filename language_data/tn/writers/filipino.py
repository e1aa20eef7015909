"""Writes filipino.tnrules."""
from . import say_as
from . import BO, Rules, before, capitalised, guarded, letter, periods, source, trie_pattern
from . import code_branch
from . import CLOCK_H, CLOCK_H_END, added_time, twelve_hour
from .southeast import (ARABIC_DIGITS, DURATION, ISO_DATE, PROPER, REGNAL_NAMES,
                        ROMAN_CHARACTER_RUN, ROMAN_SETS, SLASH, THAI_DIGITS, TIME_ZONE,
                        VULGAR_FORMS, VULGAR_LATIN1, after_name, before_quick, currency_map,
                        currency_ahead, currency_pattern, digit_run, factored, proper_fractions,
                        signs_between_numbers, small_code_guard, with_commas)

FILE = "filipino.tnrules"

HEADER = """\
# Filipino text normalisation: numbers as the Philippines writes them. Thousands grouped by commas,
# the fraction after a point, an optional minus sign (the typographic one too). Before the word it
# counts, a unit or a currency the number takes its linker (tatlong araw, apat na kilo, limampung
# piso; 5 na araw: limang araw); ordinals with ika- (ika-3: ikatlo, ika-2 palapag: ikalawang
# palapag); times in the Spanish words Filipino tells the hour in (alas-3, 3:30: alas tres y
# medya); dates with the month first (12/25/2024); ranges with hanggang (3–4 araw: tatlo hanggang
# apat na araw); scores after iskor, panalo, talo, tinalo; telephone numbers digit by digit;
# amounts in pesos and centavos (₱150, ₱1,250.50), dollars and euros, percentages, degrees and the
# usual units; the abbreviations that end in a dot (Blg., Gng., Dr., atbp.), read as words and
# never ending a sentence in its middle.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
INT = "(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)"
AF = "(" + SIGN + "(?<![0-9.,])" + INT + "(?:\\.[0-9]+)?)"
END = "(?![0-9]|[.,][0-9])"
MONTHS = ["Enero", "Pebrero", "Marso", "Abril", "Mayo", "Hunyo", "Hulyo", "Agosto", "Setyembre",
          "Oktubre", "Nobyembre", "Disyembre"]
SPANISH = ["", "uno", "dos", "tres", "kuwatro", "singko", "sais", "siyete", "otso", "nuwebe",
           "diyes", "onse", "dose", "trese", "katorse", "kinse", "disisais", "disisiyete",
           "disiotso", "disinuwebe"]
SPANISH_TENS = {2: "bente", 3: "trenta", 4: "kuwarenta", 5: "singkuwenta"}
# The words a number before a word is not linked to: a number before any other word in small
# letters counts it (tatlong araw, apat na tao, limang daang botante).
UNLINKED = ["at", "o", "sa", "ng", "nang", "ang", "ay", "na", "pa", "po", "lang", "lamang", "din",
            "rin", "naman", "kada", "hanggang", "mula", "para", "dahil", "kung", "noong", "ni",
            "si", "kay", "mga", "ba", "nga", "man", "pala", "lahat", "ni", "kasi", "pero"]
UNITS = [("ft", "talampakan"), ("lb", "libra"), ("lbs", "libra"), ("oz", "onsa"), ("yd", "yarda"),
         ("%", "porsiyento"), ("°C", "digri Celsius"), ("℃", "digri Celsius"), ("°", "digri"),
         ("km/h", "kilometro bawat oras"), ("km²", "kilometro kuwadrado"), ("km", "kilometro"),
         ("kg", "kilo"), ("g", "gramo"), ("mg", "miligramo"), ("cm", "sentimetro"),
         ("mm", "milimetro"), ("m²", "metro kuwadrado"), ("m", "metro"), ("ha", "ektarya"),
         ("l", "litro"), ("L", "litro"), ("ml", "mililitro"), ("mL", "mililitro"),
         ("kilo", "kilo"), ("kilometro", "kilometro"), ("metro", "metro"), ("litro", "litro"),
         ("piso", "piso"), ("dolyar", "dolyar"), ("porsiyento", "porsiyento"),
         ("‰", "bahagi bawat libo"), ("μm", "mikrometro"), ("µm", "mikrometro"), ("μg", "mikrogramo"),
         ("µg", "mikrogramo"), ("KB", "kilobyte"), ("MB", "megabyte"), ("GB", "gigabyte"),
         ("TB", "terabyte"), ("kWh", "kilowatt-hour"), ("kW", "kilowatt"), ("W", "watt"),
         ("mAh", "milliampere-hour")]
# The words of each currency a text writes, by its code, with the blank before them; the dollar
# sign alone is plain dollars, and P and Php before an amount are pesos.
CURRENCY_WORDS = {"USD": " dolyar", "EUR": " euro", "GBP": " pound", "JPY": " yen",
                  "CNY": " yuan", "KRW": " won", "PHP": " piso", "HKD": " dolyar ng Hong Kong",
                  "SGD": " dolyar ng Singapore", "AUD": " dolyar ng Australia",
                  "CAD": " dolyar ng Canada", "SAR": " riyal", "AED": " dirham", "INR": " rupee",
                  "THB": " baht", "IDR": " rupiah", "MYR": " ringgit", "VND": " dong"}
CURRENCIES = currency_map(CURRENCY_WORDS, {"$": " dolyar"}) + [("Php", " piso"), ("P", " piso")]
# Scale words after an amount of money, linked before the currency (₱5 milyon: limang milyong
# piso), and their abbreviations (₱1.2B).
SCALES = [("libo", "libong"), ("milyon", "milyong"), ("bilyon", "bilyong"), ("trilyon", "trilyong"),
          ("K", "libong"), ("M", "milyong"), ("B", "bilyong")]
SIGNS = [("×", "beses"), ("÷", "hinati sa"), ("=", "katumbas ng"), ("+", "dagdag"),
         ("−", "bawas"), ("-", "bawas")]
ZONE_SIGNS = [("+", "plus"), ("−", "minus"), ("-", "minus")]
SCORE_WORDS = ["iskor", "panalo", "talo", "tinalo", "nanalo", "tabla", "natalo", "pinataob",
               "dinaig", "ginapi"]
ROMAN_BEFORE = ["kabanata", "bahagi", "aklat", "baitang", "siglo", "grade", "artikulo",
                "seksiyon", "seksyon", "tomo", "yugto"]
# The Filipino spellings of the names of popes and rulers (Juan Pablo II), and the world wars
# (Digmaang Pandaigdig II), before a number read as an ordinal.
FILIPINO_NAMES = ["Juan Pablo", "Benedicto", "Pio", "Leon", "Juan", "Pablo", "Gregorio",
                  "Inocencio", "Clemente", "Alejandro", "Enrique", "Luis", "Jorge", "Eduardo",
                  "Guillermo", "Isabel", "Fernando", "Carlos", "Digmaang Pandaigdig"]
# Words before a date of the month and the day alone (Pasko 12/25: Disyembre dalawampu't lima): the
# days, the holidays, and the words of dates, a comma after them or not.
DATE_BEFORE = ["petsa", "petsang", "bukas", "kahapon"] + capitalised([
    "lunes", "martes", "miyerkules", "huwebes", "biyernes", "sabado", "linggo"]) + [
    "Araw ng Paggawa", "Araw ng Kalayaan", "Araw ng mga Bayani", "Araw ng Kagitingan",
    "Araw ng mga Puso", "Araw ni Rizal", "Araw ni Bonifacio", "Araw ng Pasasalamat", "Pasko",
    "Bisperas ng Pasko", "Bagong Taon", "Undas", "Todos los Santos"]
CODE_BEFORE = ["zip code", "ZIP code", "ZIP Code", "kodigo"]
ABBREVIATIONS = [("Sen", "Senador"), ("Gob", "Gobernador"), ("Atty", "Attorney"), ("Blg", "Bilang"), ("Gng", "Ginang"), ("Bb", "Binibini"), ("Dr", "Doktor"),
                 ("Dra", "Doktora"), ("Kgg", "Kagalang-galang"), ("Brgy", "Barangay"),
                 ("Sto", "Santo"), ("Sta", "Santa"), ("Gen", "Heneral"), ("Engr", "Inhinyero")]
# Words before a time of day (bukas nang 19h, bandang 7h)
HOUR_BEFORE = ["nang", "sa", "bandang", "mula", "hanggang", "pagsapit ng"]
CLAUSE_ABBREVIATIONS = [("atbp", "at iba pa")]


def spanish(n):
    if n < 20:
        return SPANISH[n]
    tens, unit = divmod(n, 10)
    if unit == 0:
        return SPANISH_TENS[tens]
    return f"{SPANISH_TENS[tens]} {SPANISH[unit]}" if tens == 2 else \
        f"{SPANISH_TENS[tens]}'y {SPANISH[unit]}"


def hour_words(h):
    h = h % 12 or 12
    return "ala una" if h == 1 else "alas " + spanish(h)


def minute_words(m):
    return " y medya" if m == 30 else " " + spanish(m)


def after_no_letter(branch):
    pattern, terms = branch
    return "(?<![A-Za-z])" + pattern, terms


def rules():
    r = Rules()
    noun = f"(?= (?!{trie_pattern(sorted(set(UNLINKED)))}(?![A-Za-z]))[a-z])"
    hour = "([01]?[0-9]|2[0-3])"
    minutes = f"(?:(?::|{CLOCK_H})(?:00|([0-5][0-9])){CLOCK_H_END})"
    fraction = f"(-?(?:{proper_fractions(',')}|[0-9]+⁄[0-9]+))(?![0-9/-])"
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("dash", "slash", "Num2Cardinal", "Num2Digits",
                                 after=["[Bb]lg\\. ", "[Nn]umero ", "[Nn]o\\. ", "[Ii]nvoice ",
                                        "[Rr]esibo "])])
    r.comment("""
Telephone numbers digit by digit, the free numbers of the country too; codes after their words digit by digit; fractions below one and
those of a denominator no month has (1/2: kalahati, before a noun kalahating); durations and times
with seconds; dates in ISO's order; times with a colon; dates with the month first; scores. Each
kind is tried only where the shape of the text after the digits allows it, and where two kinds
could start at one place, the longer first""")
    r.add_merged(prefix="(?<![0-9])(?=[0-9(+-])", branches=[
        guarded("(?:(?=\\+|\\(?0)|(?<=\\+)|(?<=\\+ ))", [
            ("(?:(\\+) ?)?((?:(?<=\\+)63[ -]?|(?<=\\+ )63[ -]?|(?=\\(?0))\\(?[0-9]{2,4}\\)?"
             "[ -]?[0-9]{3,4}[ -]?[0-9]{3,4})(?![0-9])", ["$1:plus ", "Num2Digits($2)"])]),
        # (the free numbers of the country: 1-800-10-123-4567)
        guarded("(?=1)", [("(1[ -]?800[ -]?[0-9]{1,4}[ -]?[0-9]{3,4}[ -]?[0-9]{3,4})(?![0-9])",
                           ["Num2Digits($1)"])]),
        guarded("(?=[0-9]{3})", [
            (f"{before_quick(CODE_BEFORE)}([0-9]{{3,}})(?![0-9]|[.,][0-9])", ["Num2Digits($1)"])]),
        guarded("(?=-?[0-9]++(?:/|⁄))", [
            (f"{before_quick(with_commas(DATE_BEFORE))}(1[0-2]|0?[1-9])/(3[01]|[12][0-9]|0?[1-9])"
             "(?![0-9/])", ["$1:map:month", "$2: ", "Num2Cardinal($2)"]),
            (f"{fraction}{noun}", ["Num2Fraction.linked($1)"]),
            (fraction, ["Num2Fraction($1)"])]),
        guarded("(?=[0-9]{1,2}:[0-9]{2}:)", [
            (DURATION, ["Num2Cardinal.linked($1)", "$1: oras", "$2: ", "Num2Cardinal.linked($2)",
                        "$2: minuto", "$3: at ", "Num2Cardinal.linked($3)", "$3: segundo"])]),
        guarded("(?=[0-9]{4}-)", [
            (ISO_DATE, ["$2:map:month", "$3: ", "Num2Cardinal($3)", "$1:, ", "Num2Cardinal($1)"])]),
        # (an hour after noon says its part of the day, which the Spanish words of the twelve-hour
        # clock leave out, unless the text writes it: 19:30 is alas siyete y medya ng gabi)
        guarded("(?=[0-9]{1,2}[:h])", [
            (f"{hour}{minutes}(?![0-9])(?= ng )", ["$1:map:hour", "$2:map:minute"]),
            (f"{hour}{minutes}(?![0-9])", ["$1:map:hour", "$2:map:minute", "$1:map:period_day"])]),
        guarded("(?=[0-9]{1,2}/[0-9]{1,2}/)", [
            ("(1[0-2]|0?[1-9])/(3[01]|[12][0-9]|0?[1-9])/([0-9]{4})(?![0-9])",
             ["$1:map:month", "$2: ", "Num2Cardinal($2)", "$3:, ", "Num2Cardinal($3)"])]),
        guarded("(?=[0-9]{1,3}-[0-9])", [
            (f"{before_quick(capitalised(SCORE_WORDS))}([0-9]{{1,3}})-([0-9]{{1,3}})(?![0-9])",
             ["Num2Cardinal($1)", "$2: laban sa ", "Num2Cardinal($2)"]),
            ("(?<=[0-9] \\()([0-9]{1,3})-([0-9]{1,3})(?=\\))",
             ["Num2Cardinal($1)", "$2: laban sa ", "Num2Cardinal($2)"])]),
    ])
    r.comment("""
Times, alas (or ala) before them: the hour in Spanish words, then the minutes. The match begins
after the a, which stays as written (alas-3: a + las tres)""")
    # The blank or hyphen after alas is written as an alternative, so that a text is searched only
    # where it holds a digit; the hyphen as its escape, so that the search is PCRE's own (the
    # letters it holds stand too often to look for).
    r.add(f"(?<=(?<![A-Za-z])[aA])las?(?:\\x2D| ){hour}{minutes}?(?![0-9])",
          "$1:map:hour_after_a+$2:map:minute")
    r.comment("""
Times on the twelve-hour clock (7pm, alas-7 p.m.): the hour in Spanish words, the minutes, then
the part of the day (alas siyete ng gabi)""")
    # (a time begins with a digit, or with the l of alas before one: at any other l the rule gives
    # up there, before each branch looks behind it)
    r.add_merged(prefix="(?=[0-9]|las?(?:\\x2D| )[0-9])", branches=(
        [(f"(?<=(?<![A-Za-z])[aA])las?(?:\\x2D| ){pattern}", [t.replace("map:hour", "map:hour_after_a")
                                                           for t in terms])
         for pattern, terms in twelve_hour(lambda half, dot: [
             "$1:map:hour", "$2:map:minute", f"$1:map:period_{half}", f"${dot}:."])]
        + twelve_hour(lambda half, dot: ["$1:map:hour", "$2:map:minute", f"$1:map:period_{half}",
                                         f"${dot}:."]) + [
            # (an hour written against its h: a time after the words that set one, else hours;
            # the h is looked for before the words behind it)
            (f"(?=[0-9]{{1,2}}h){before(capitalised(HOUR_BEFORE))}{hour}h(?![0-9A-Za-z])",
             ["$1:map:hour", "$1:map:period_day"]),
            ("(?<![0-9:.,])([0-9]{1,2})h(?![0-9A-Za-z])",
             ["Num2Cardinal.linked($1)", "$1: oras"])]))
    r.comment("Ordinals written with ika- or ika against the digits (ika-3, ika3: ikatlo)")
    r.add_merged(prefix="(?<![A-Za-z])[iI]ka-?", branches=[
        (f"([0-9]+)(?: na)?{noun}", ["Num2Ordinal.linked($1)"]),
        ("([0-9]+)(?![0-9])", ["Num2Ordinal($1)"]),
    ])
    units = trie_pattern([u[0] for u in UNITS])
    # (a unit ends where no letter follows, a Latin letter with its mark neither: 3 métro)
    unit = f"({units})(?![A-Za-z]|[\\xC3-\\xC5])"
    r.comment("""
Mixed numbers (2 1/2: dalawa at kalahati); a house number with its letter (12A); amounts with
their currency; ranges with hanggang, the linker on the second number before a noun; numbers with
their unit or before a noun, with the linker; the other numbers; the digits written against a
code's capitals (PR102) one by one""")
    money = currency_pattern(CURRENCIES)
    scales = "|".join(w for w, _ in SCALES)
    scale = f"({scales})(?![A-Za-z])"
    guard = small_code_guard(CURRENCIES)
    ahead = currency_ahead(CURRENCIES)
    r.add_merged(prefix=f"{guard}(?=[0-9]|-[0-9]|−[0-9]|{ahead}|[A-Z]{{1,3}}[0-9])", branches=[
        guarded(f"(?=[0-9]++ [0-9]{{1,2}}{SLASH})", [
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-]){BO}{unit}",
             ["Num2Cardinal($1)", "$2: at ", "Num2Fraction.linked($2)", "$3: ", "$3:map:unit"]),
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-]){noun}",
             ["Num2Cardinal($1)", "$2: at ", "Num2Fraction.linked($2)"]),
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-])",
             ["Num2Cardinal($1)", "$2: at ", "Num2Fraction($2)"])]),
        # A house number's letter (12A), unless an amount takes it as its unit, its currency or
        # its scale: found here, before the amount that would take the digits alone.
        guarded("(?=[0-9]{1,4}[A-Z](?![A-Za-z0-9]))", [
            (f"(?:(?<=[0-9.,])|(?![0-9]{{1,4}}(?:(?:{units}|{money})(?![A-Za-z]|[\\xC3-\\xC5])"
             f"|(?:{scales})(?![A-Za-z]){BO}{money}(?![A-Za-z]))))([0-9]{{1,4}})(?=[A-Z])(.)",
             ["Num2Cardinal($1)", "$2: ", "$2"])]),
        # (digits written against a word's letters are a code's, never a count: iPhone15)
        after_no_letter(factored(AF, ["Num2Cardinal.linked($1)"], [
            (f"{BO}{scale}{BO}({money})(?![A-Za-z])", ["$1: ", "$1:map:scale", "$2:map:currency"]),
            (f"{BO}({money})(?![A-Za-z])", ["$1:map:currency"]),
            (f"{BO}{unit}", ["$1: ", "$1:map:unit"]),
            (f"(?: na)?{noun}", [])])),
        factored(AF, ["Num2Cardinal($1)"], [
            (f"{BO}(?:–|-){BO}{AF}{BO}{unit}",
             ["$1: hanggang ", "Num2Cardinal.linked($1)", "$2: ", "$2:map:unit"]),
            (f"{BO}(?:–|-){BO}{AF}(?: na)?{noun}", ["$1: hanggang ", "Num2Cardinal.linked($1)"]),
            (f"{BO}(?:–|-){BO}{AF}{END}", ["$1: hanggang ", "Num2Cardinal($1)"]),
            (END, [])]),
        (f"({SIGN}[0-9]+)", ["Num2Cardinal($1)"]),
        (f"({money}){BO}{AF}{BO}{scale}",
         ["Num2Cardinal.linked($2)", "$3: ", "$3:map:scale", "$1:map:currency"]),
        guarded(f"(?=₱|(?<!{letter()})PHP)", [
            (f"(?:₱|PHP ?){BO}({INT})\\.(?:00|([0-9]{{2}})){END}",
             ["Num2Cardinal.linked($1)", "$1: piso", "$2: at ", "Num2Cardinal.linked($2)",
              "$2: sentimo"]),
            (f"(?:₱|PHP ?){BO}{AF}{END}", ["Num2Cardinal.linked($1)", "$1: piso"])]),
        (f"({money}){BO}{AF}{END}", ["Num2Cardinal.linked($2)", "$1:map:currency"]),
        # The capitals of a code, taken one by one without naming a class of letters, so that a
        # text without digits is still passed over.
        ("(?<![A-Za-z0-9])((?:(?=[A-Z]).){1,3})([0-9]{2,5})(?![0-9])",
         ["$1", "$1: ", "Num2Digits($2)"]),
    ])
    r.comment("""
A score after a verb of winning and the opponent's name (Tinalo nila ang Japan 88-80: walumpu't
walo laban sa walumpu)""")
    r.add_merged(prefix="", branches=[
        (f"(?<![^ \\n(])({trie_pattern(capitalised(SCORE_WORDS))} [^0-9.,;!?\\n]{{1,40}}? )"
         "([0-9]{1,3})-([0-9]{1,3})(?![0-9])",
         ["$1", "Num2Cardinal($2)", "$3: laban sa ", "Num2Cardinal($3)"]),
    ])
    r.comment("""
Roman numerals after kabanata, siglo ... as numbers, after a ruler's name as ordinals (Juan Pablo
II: Juan Pablo ikalawa), after another word as a number. Each rule is searched for at the first
letters of its numerals alone: X and V, and I""")
    roman_end = "(?![A-Za-z0-9])"
    for roman, regnal, named in ROMAN_SETS:
        r.add_merged(prefix="", branches=[
            (f"(?={roman}{roman_end}){before_quick(capitalised(ROMAN_BEFORE))}({roman}){roman_end}",
             ["Roman2Cardinal($1)"]),
            (f"(?={named}{roman_end}){after_name(REGNAL_NAMES + FILIPINO_NAMES)}({named})"
             f"{roman_end}", ["Roman2Ordinal($1)"]),
            (f"(?<=[a-z] )({regnal}){roman_end}", ["Roman2Cardinal($1)"]),
        ])
    r.comment("""
The vulgar fraction characters, a whole number before them (2½: dalawa at kalahati), and the
Roman numeral characters; each set in a rule of its own, looked for only where its lead byte
stands""")
    for vulgar, roman in ((VULGAR_LATIN1, []),
                          (VULGAR_FORMS, [(f"({ROMAN_CHARACTER_RUN})", ["Roman2Cardinal($1)"])])):
        r.add_merged(prefix="", branches=[
            (f"(?<![0-9])([0-9]+) ?({vulgar}){noun}", ["Num2Cardinal($1)", "$2: at ",
                                                       "Num2Fraction.linked($2)"]),
            (f"(?<![0-9])([0-9]+) ?({vulgar})", ["Num2Cardinal($1)", "$2: at ", "Num2Fraction($2)"]),
            (f"({vulgar}){noun}", ["Num2Fraction.linked($1)"]),
            (f"({vulgar})", ["Num2Fraction($1)"])] + roman)
    r.comment("Time zones (GMT+8: GMT plus walo)")
    r.add_merged(prefix="", branches=[
        (TIME_ZONE, ["$1", "$2: ", "$2:map:zone", "$3: ", "Num2Cardinal($3)", "$4: ",
                     "Num2Cardinal($4)"])])
    r.comment("""
The signs between numbers (7 × 6 = 42: pito beses anim katumbas ng apatnapu't dalawa), each in a
rule of its own""")
    for branch in signs_between_numbers(["×", "÷", "=", "\\+", "−"], ["$1:map:sign"]):
        r.add_merged(prefix="", branches=[branch])
    r.add_merged(prefix="", branches=[(added_time(), ["$1:map:sign"])])
    r.comment("""
Numbers written in the digits of another script (Thai, Arabic-Indic), read by their value, with
the linker before a noun""")
    foreign = digit_run(THAI_DIGITS + ARABIC_DIGITS)
    r.add_merged(prefix="", branches=[
        (f"({foreign})(?: na)?{noun}", ["Num2Cardinal.linked($1)"]),
        (f"({foreign})", ["Num2Cardinal($1)"])])
    r.comment("""
Abbreviations that end in a dot, read as words; the dot of atbp. still ends a sentence that
ends there""")
    r.add(f"(?<![A-Za-z])({trie_pattern([a[0] for a in ABBREVIATIONS])})\\.",
          "$1:map:abbreviation")
    # G. alone is an initial, but after the marker of a name and before the name it is Ginoo
    r.add("(?<=(?<![A-Za-z])[SsNn]i |(?<![A-Za-z])[Kk]ay )(G)\\.(?= [A-Z])", "$1:Ginoo")
    r.add(f"(?<![A-Za-z])({trie_pattern([a[0] for a in CLAUSE_ABBREVIATIONS])})"
          "(?:(\\.)(?= *$| *\\n| +[A-Z])|\\.)", "$1:map:abbreviation+$2:.")
    return r


@say_as.adding("filipino")
def text():
    hours = [f"{h}|||{hour_words(h)}" for h in range(24)]
    hours += [f"0{h}|||{hour_words(h)}" for h in range(10)]
    day = [(0, "ng hatinggabi")] + [(h, "") for h in range(1, 12)] + [(12, "ng tanghali")] + [
        (h, "ng hapon") for h in range(13, 18)] + [(h, "ng gabi") for h in range(18, 24)]
    period_day = [f"{k}|||{' ' + w if w else ''}" for h, w in day
                  for k in ([str(h), f"0{h}"] if h < 10 else [str(h)])]
    return source(HEADER, rules(), maps=[
        ("; The hour and the minutes in Spanish words (the hour also without its first letter); "
         "the month by its number; each unit by "
         "itself; abbreviations", []),
        ("hour", hours),
        ("hour_after_a", [h.replace("|||a", "|||") for h in hours]),
        ("minute", [f"{m:02d}|||{minute_words(m)}" for m in range(1, 60)]),
        ("; The part of the day that an hour of the twelve-hour clock falls in, before noon and "
         "after", []),
        ("period_am", periods([(12, 12, "ng hatinggabi"), (1, 5, "ng madaling-araw"),
                               (6, 11, "ng umaga")])),
        ("period_pm", periods([(12, 12, "ng tanghali"), (1, 5, "ng hapon"), (6, 11, "ng gabi")])),
        ("; The same of each hour of the day's twenty-four (none before noon but at midnight)", []),
        ("period_day", period_day),
        ("month", [f"{m}|||{MONTHS[m - 1]}" for m in range(1, 13)] +
         [f"0{m}|||{MONTHS[m - 1]}" for m in range(1, 10)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS]),
        ("currency", [f"{key}|||{words}" for key, words in CURRENCIES]),
        ("scale", [f"{key}|||{words}" for key, words in SCALES]),
        ("sign", [f"{key}|||{words}" for key, words in SIGNS]),
        ("zone", [f"{key}|||{words}" for key, words in ZONE_SIGNS]),
        ("abbreviation", [f"{key}|||{words}"
                          for key, words in ABBREVIATIONS + CLAUSE_ABBREVIATIONS]),
    ])
