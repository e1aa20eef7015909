"""Writes italian.tnrules."""
from . import (B, BO, CLOCK_H_END, DESCENDING_PAIR, DESCENDING_PAIR_GROUPS, SENTENCE_START,
               added_time, capitalised, code_branch, first_of_sentence, merge, periods,
               romance_more, say_as, twelve_hour)
from .romance import (DAY, EURO_AFTER_GROUPS, EURO_BEFORE_GROUPS, ISO_DATE, MONTH_NUMBER,
                      NOT_AFTER_DEGREES, ONE, RANGE_BEHIND, SIGNED, UNIT_END, Rules,
                      abbreviation_pattern, after_plus, amount, amount_forms, cap, comments, era,
                      euro_after, euro_before, euro_terms, group_blank, letter, millions, months,
                      roman, source, units)

FILE = "italian.tnrules"

HEADER = """\
# Italian numbers: thousands grouped by points, by blanks (a space, a no-break space, a thin space
# or a narrow no-break space) or by apostrophes (as the Swiss write them), the fraction after a
# comma, an optional minus sign (the hyphen or the typographic minus) read with the number by the
# converter of the normaliser's language. Ordinals (2°, 1ª), dates, times (9:45, alle 9.45),
# scores and ranges, telephone numbers, units, percentages and amounts in euros, the sign glued to
# the number or after a blank, the euro's before the number too. One before a noun is "un", "uno",
# "una" or "un'" as the noun asks. Everything goes through [general], where at one place the
# longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

LETTER = letter(["à", "è", "é", "ì", "ò", "ù"])
MONTHS = ["gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
          "settembre", "ottobre", "novembre", "dicembre"]
ORDINALS = ["primo", "secondo", "terzo", "quarto", "quinto", "sesto", "settimo", "ottavo", "nono",
            "decimo", "undicesimo", "dodicesimo", "tredicesimo", "quattordicesimo",
            "quindicesimo", "sedicesimo", "diciassettesimo", "diciottesimo", "diciannovesimo",
            "ventesimo", "ventunesimo", "ventiduesimo", "ventitreesimo", "ventiquattresimo",
            "venticinquesimo", "ventiseiesimo", "ventisettesimo", "ventottesimo",
            "ventinovesimo", "trentesimo"]
FEMININE_ORDINALS = [o[:-1] + "a" for o in ORDINALS]
ONE_WORDS = [("1", "un", "una"), ("-1", "meno un", "meno una")]
HOURS = [("1", "una"), ("01", "una")]
# The part of the day of each hour of the twelve-hour clock but twelve, before noon and after:
# (first hour, last hour, words)
PERIODS_AM = [(1, 5, "di notte"), (6, 11, "di mattina")]
PERIODS_PM = [(1, 5, "del pomeriggio"), (6, 11, "di sera")]
SCALES_ONE = ["milione", "miliardo"]
AGES = ["secolo", "millennio"]
ERAS = [("a", "avanti Cristo"), ("d", "dopo Cristo")]
ABBREVIATIONS = [("Sig.", "signor"), ("Sig.ra", "signora"), ("Dott.", "dottor"),
                 ("Dott.ssa", "dottoressa"), ("Ing.", "ingegner"), ("Avv.", "avvocato")]
# What stands before an ordinal written with a degree sign (il 2° posto), the articles written
# with an apostrophe (l'8° giorno), and what stands before a time written with a point.
ARTICLES = ["il", "lo", "la", "al", "allo", "alla", "del", "dello", "della", "nel", "nello",
            "nella", "dal", "dallo", "dalla", "sul", "sulla", "col", "i", "gli", "le", "ai", "dei",
            "nei"]
ELIDED_ARTICLES = ["l'", "all'", "dell'", "nell'", "dall'", "sull'"]
TIME_PREPOSITIONS = ["alle", "dalle", "le", "ore", "entro le", "verso le", "fino alle", "dopo le",
                     "prima delle"]

# (unit as written, the noun after one, the noun after any other number); "1 h" is "un'ora".
UNITS = [
    ("km", "chilometro", "chilometri"), ("m", "metro", "metri"),
    ("cm", "centimetro", "centimetri"), ("mm", "millimetro", "millimetri"),
    ("kg", "chilogrammo", "chilogrammi"), ("g", "grammo", "grammi"),
    ("mg", "milligrammo", "milligrammi"), ("t", "tonnellata", "tonnellate"),
    ("l", "litro", "litri"), ("L", "litro", "litri"), ("ml", "millilitro", "millilitri"),
    ("cl", "centilitro", "centilitri"), ("m²", "metro quadrato", "metri quadrati"),
    ("km²", "chilometro quadrato", "chilometri quadrati"),
    ("cm²", "centimetro quadrato", "centimetri quadrati"), ("m³", "metro cubo", "metri cubi"),
    ("ha", "ettaro", "ettari"), ("km/h", "chilometro orario", "chilometri orari"),
    ("m/s", "metro al secondo", "metri al secondo"),
    ("°C", "grado centigrado", "gradi centigradi"), ("°F", "grado Fahrenheit", "gradi Fahrenheit"),
    ("°", "grado", "gradi"), ("h", None, "ore"), ("min", "minuto", "minuti"),
    ("s", "secondo", "secondi"), ("kW", "chilowatt", "chilowatt"),
    ("kWh", "chilowattora", "chilowattora"), ("MW", "megawatt", "megawatt"),
    ("W", "watt", "watt"), ("V", "volt", "volt"), ("GB", "gigabyte", "gigabyte"),
    ("MB", "megabyte", "megabyte"), ("EUR", "euro", "euro"),
    ("CHF", "franco svizzero", "franchi svizzeri"), ("USD", "dollaro", "dollari"),
    ("TB", "terabyte", "terabyte"), ("mAh", "milliampereora", "milliampereora"),
    ("mph", "miglio orario", "miglia orarie"), ("μm", "micrometro", "micrometri"),
    ("µm", "micrometro", "micrometri"), ("μg", "microgrammo", "microgrammi"),
    ("µg", "microgrammo", "microgrammi"), ("GBP", "sterlina", "sterline"),
    ("BRL", "real", "real"), ("JPY", "yen", "yen"),
    ("ft", "piede", "piedi"), ("lb", "libbra", "libbre"), ("lbs", "libbra", "libbre"),
    ("oz", "oncia", "once"), ("yd", "iarda", "iarde"),
]
UNITS_FEMININE = ["t", "GBP", "lb", "lbs", "oz", "yd"]
# The first letters of the units, and of the signs, for the look ahead of the unit rule.
UNIT_FIRST = "(?:[ABCDEGIJLMSTUVWcfghklmosty]|°|μ|µ)"

# Nouns that are feminine (by their ending, or among the others), nouns in those endings that are
# not; words after a number that are no noun it counts.
FEMININE_NOUNS = [f"{LETTER}*{ending}" for ending in
                  ["a", "zione", "sione", "gione", "nione", "tà", "tù", "trice"]] + [
    "volta", "notte", "chiave", "parte", "classe", "gente", "mano", "foto", "moto", "radio",
    "auto", "madre", "nave", "carne", "torre", "morte", "arte", "pelle", "neve", "voce", "croce",
    "luce", "pace", "legge", "fonte", "frase", "base", "fase", "sede", "rete", "canzone",
    "immagine", "origine"]
NOT_FEMININE = [f"{LETTER}*{ending}" for ending in ["ema", "amma", "ista"]] + [
    "problema", "clima", "pianeta", "poeta", "papa", "cinema", "panorama", "diploma", "pigiama",
    "atleta", "collega"]
NOT_NOUNS = ["di", "del", "della", "e", "o", "a", "al", "in", "per", "con", "su", "tra", "fra",
             "che", "più", "meno", "è", "sono", "era", "x", "il", "la", "lo", "i", "gli", "le", "l",
             "da", "dal", "dalla", "ma", "se", "come", "non", "volta"]
# "uno" before s and a consonant, z, gn, ps, pn, x, y.
UNO_BEFORE = "(?:s[bcdfgklmnpqrstvz]|z|gn|ps|pn|x|y)"

# A run of digits, points, commas, apostrophes and blanks to a sign, the blanks written as bytes.
RUN = "(?<![0-9])(?=-?[0-9](?:[0-9.,' ]|\\xC2\\xA0|\\xE2\\x80[\\x89\\xAF\\x99])*+"

EURO_WORDS = dict(one="${g}:map:one", euro="euro", euros="euro", millions_="di euro",
                  cent="un centesimo", cents="centesimi", and_="e")


# The other currencies, the scale words and the rest of the kinds of numbers (romance_more.py).
MORE = romance_more.Words(
    count="Num2Cardinal", count_f="Num2Cardinal", one="un", one_f="una", and_="e",
    cents_and="e", of="di", half="mezzo", half_f="mezza", minus="meno", plus="più",
    currencies={
        "USD": ("un dollaro", "dollari", False, "un centesimo", "centesimi"),
        "EUR": ("un euro", "euro", False, "un centesimo", "centesimi"),
        "GBP": ("una sterlina", "sterline", True, "un penny", "pence"),
        "JPY": ("uno yen", "yen", False, None, None),
        "CHF": ("un franco svizzero", "franchi svizzeri", False, "un centesimo", "centesimi"),
        "BRL": ("un real", "real", False, "un centavo", "centavos"),
        "CNY": ("uno yuan", "yuan", False, None, None),
    },
    scales=[("miliardi|miliardo|mld\\.?|mrd\\.?", "miliardo", "miliardi", True),
            ("milioni|milione|mln\\.?|mil\\.", "milione", "milioni", True),
            ("mila", None, "mila", False)],
    millions="milioni",
    not_names=["Ci", "Il", "Lo", "La", "Le", "Gli", "I", "Un", "Una", "Uno", "Di", "Del", "Della", "Nel", "Nella", "Al", "Alla", "Dal", "In", "Con", "Per", "Su", "Tra", "Fra", "E", "È", "Che", "Non", "Si", "Ma", "Come", "Quando", "Ho", "Ha", "Sono", "Era", "Più", "Questo", "Questa", "Vedi", "Parte"],
    half_nouns_f=["tazza", "bottiglia", "giornata", "dozzina", "porzione", "pagina", "pizza", "mela", "luna"],
    half_nouns=["chilo", "litro", "metro", "bicchiere", "giorno", "anno", "mese", "secolo", "minuto", "secondo", "milione", "punto", "pacchetto"],
    regnal_ordinal_to=1000,
    x_times=True,
    female_regnal=["Elisabetta", "Maria", "Giovanna", "Vittoria", "Margherita", "Caterina",
                   "Anna", "Cristina", "Isabella", "Beatrice", "Maria Teresa", "Maria Luisa",
                   "Maria José"],
    regnal_f="$2:map:roman_ordinal_feminine",
    roman_nouns=[cap(n) for n in ["capitolo", "tomo", "volume", "libro", "parte", "atto",
                                  "titolo", "canto", "lezione"]],
    date_words=capitalised(["il", "dal", "al", "entro il", "del", "nel"]),
    date_of="",
    time_words=[],
    time_terms=("", []),
    hour=("un'ora", "ore"), minute=("un minuto", "minuti"), second=("un secondo", "secondi"),
    signs=[("×", "per"), ("÷", "diviso"), ("=", "uguale a")],
    abbreviations=[("[Nn]\\.º|[Nn]\\.°|[Nn]º|[Nn]um\\.", "numero"), ("[Pp]ag\\.", "pagina"),
                   ("[Pp]agg\\.", "pagine"), ("[Tt]el\\.", "telefono"),
                   ("[Nn]\\.", "numero"), ("[Cc]ap\\.", "capitolo"), ("[Aa]rt\\.", "articolo"),
                   ("[Ff]ig\\.", "figura"), ("p\\.", "pagina"), ("pp\\.", "pagine"),
                   ("[Tt]ab\\.", "tabella"), ("[Vv]ol\\.", "volume"), ("[Ee]s\\.", "esempio")],
    name_abbreviations=[("S\\.", "San"), ("V\\.le", "viale"), ("P\\.za|P\\.zza", "piazza"),
                        ("C\\.so", "corso"), ("Prof\\.ssa", "professoressa"),
                        ("Prof\\.", "professor"), ("Sig\\.na", "signorina")],
    word_abbreviations=[
        ("sig\\.", "signor", False), ("sig\\.ra", "signora", False),
        ("sig\\.na", "signorina", False), ("dott\\.", "dottor", False),
        ("dott\\.ssa", "dottoressa", False), ("prof\\.", "professor", False),
        ("prof\\.ssa", "professoressa", False), ("avv\\.", "avvocato", False),
        ("ing\\.", "ingegner", False), ("ecc\\.", "eccetera", True), ("ca\\.", "circa", False),
        ("ad es\\.", "ad esempio", False), ("p\\. es\\.|p\\.es\\.", "per esempio", False),
        ("cfr\\.|cf\\.", "confronta", False), ("Cfr\\.|Cf\\.", "Confronta", False),
        ("vs\\.", "contro", False), ("vd\\.", "vedi", False), ("Vd\\.", "Vedi", False)],
    permille="per mille",
)


def not_word(words):
    return f"(?!{words}(?!{LETTER}))"


def rules():
    r = Rules()
    r.comment("Thousands grouped by points, by blanks or by apostrophes")
    r.add(1, f"(?<![0-9])({SIGNED}[0-9]{{1,3}}+(?:\\.[0-9]{{3}})+(?:,[0-9]+)?)(?![0-9])",
          "Num2Cardinal($1)")
    r.add(3, f"(?<![0-9])({SIGNED}[0-9]{{1,3}}+(?:{group_blank(True)}[0-9]{{3}})+(?:,[0-9]+)?)"
          "(?![0-9])", "Num2Cardinal($1)")
    r.comment("""
Telephone numbers are read digit by digit: a number that starts with 0 (in groups or not), a
number without a district's code, free or at a shared or premium rate (numero verde 800 123 456,
199 123 456, 892 123), a mobile number from 3 in groups (347 123 4567), a number after +""")
    # (a date whose day has its zero is no telephone number: 05/03/1990)
    month = f"(?:{MONTH_NUMBER})"
    not_date = (f"(?!(?:{DAY})(?:/{month}/|\\.{month}\\.|-{month}-)[0-9]{{4}}(?![0-9]))")
    r.add(2, f"(?<![0-9A-Za-z.,]){not_date}((?<!\\+)0[0-9]{{1,4}}(?:(?:{B}|[/.-])[0-9]{{2,}}){{1,4}}"
          f"|(?<!\\+)(?:80[0-3]|84[0-8]|89[0-9]|199|178|16[0-9])(?:(?:{B}|[.-])?[0-9]{{3}}){{1,2}}"
          f"|(?<!\\+)(?:80[0-3]|84[0-8]|89[0-9]|199|178|16[0-9])(?:(?:{B}|[.-])[0-9]{{2}}){{3}}"
          "|0[0-9]{2,})(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.add(4, f"(?<![0-9A-Za-z.,+])(3[1-9][0-9](?:{B}|[.-])?[0-9]{{3}}(?:{B}|[.-])?[0-9]{{3,4}})"
          "(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.add(6, *after_plus("più"))
    r.comment('One before a scale noun written out is "un" (un milione)')
    r.add(5, f"&&set:one&&{B}({'|'.join(SCALES_ONE)})(?![A-Za-z])", "$1:map:one+ +$2")
    r.comment("The typographic minus is read as the word")
    r.add(8, "−", "meno")
    r.comment("Abbreviations whose dots would otherwise end a sentence before a capital letter")
    r.add(7, SENTENCE_START + abbreviation_pattern([a for a, _ in ABBREVIATIONS]),
          "$0:map:abbreviation_first")
    r.add(9, abbreviation_pattern([a for a, _ in ABBREVIATIONS]), "$0:map:abbreviation")
    for i, (short, words) in enumerate(ERAS):
        r.add(11 + i, *era(short, words))
    r.comment("Percentages")
    r.add(10, f"(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ per cento")
    r.comment("""
Euros, the sign before the amount or after it. Euro does not change, one is "un" (un euro, un
centesimo); cents are read as centesimi, without the euros when there are none and without the
centesimi when they are 00; whole millions take "di" (due milioni di euro); any other fraction
is read as a number; before the number, an amount read as one or as millions gives way to the
longer amount its digits go on to (1 000, 2 000 000 123)""")
    r.add(20, euro_before(blank_millions=False), euro_terms(EURO_BEFORE_GROUPS, **EURO_WORDS))
    r.add(21, euro_after(RUN + "€)"), euro_terms(EURO_AFTER_GROUPS, **EURO_WORDS))
    r.blank()
    r.comment("""
Ordinals: 2° and 2º are masculine, 2ª feminine; a degree sign is an ordinal after an article
or before a month (il 2° posto, 1° maggio), degrees otherwise; centuries in Roman numerals""")
    # (a number of thousands keeps its points: il 1.000º cliente)
    r.add(40, "([0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)º", "Num2Ordinal($1)")
    r.add(41, "([0-9]+)ª", "$1:map:ordinal_feminine")
    r.add(42, f"(?<![A-Za-z])&&set:article&&{B}([0-9]{{1,3}})°{NOT_AFTER_DEGREES}",
          "$1+ +Num2Ordinal($2)")
    r.add(43, f"(?<![A-Za-z])({'|'.join(ELIDED_ARTICLES)})([0-9]{{1,3}})°{NOT_AFTER_DEGREES}",
          "$1+Num2Ordinal($2)")
    month_after = f"(?={B}&&set:month_name&&(?![A-Za-z]))"
    r.add(44, f"(?<![0-9,.])([0-9]{{1,2}})°{month_after}", "Num2Ordinal($1)")
    ages = "(" + "|".join(AGES) + ")"
    r.add(45, f"(?<![A-Za-z])(&&map:roman_ordinal&&){B}{ages}(?![A-Za-z])",
          "$1:map:roman_ordinal+ +$3")
    r.add(46, f"(?<![A-Za-z]){ages}{B}(&&map:roman_ordinal&&)(?![A-Za-z])",
          "$1+ +$2:map:roman_ordinal")
    r.comment("""
Dates: 31/01/2027, 31-01-2027, 31.01.2027 and 2027-01-31 are day, month name and year; the first
of the month is "primo", also before a month's name (1 maggio)""")
    r.add(50, f"(?<![0-9./-])(?=[0-9]{{1,2}}+[/.-])(?:(0?1)|({DAY}))([/.-])({MONTH_NUMBER})\\3"
          "([0-9]{4})(?![0-9])", "primo($1)+Num2Cardinal($2)+ +$4:map:month+ +Num2Cardinal($5)")
    r.add(52, "(?<![0-9./-])([12][0-9]{3})-&&set:month_number&&-0?1(?![0-9])",
          "primo +$2:map:month+ +Num2Cardinal($1)")
    r.add(53, ISO_DATE, "Num2Cardinal($3)+ +$2:map:month+ +Num2Cardinal($1)")
    r.add(54, f"(?<![0-9,.])1{month_after}", "primo")
    r.comment("""
Times of day: 9:45 is "nove e quarantacinque", 13:00 "tredici", the hour one "una"; with a point
after alle, dalle, ore and the like""")
    hour = "(?:(0?1)|([01]?[0-9]|2[0-4]))"
    r.add(60, f"(?<![0-9:.,]){hour}:(?:00|(?<!24:)([0-5][0-9]))(?![0-9]|[:.,][0-9])",
          "$1:map:hour+Num2Cardinal($2)+ e ($3)+Num2Cardinal($3)")
    # (not before a.m. or p.m., which the twelve-hour clock below reads: alle 10.30 p.m.)
    r.add(47, f"(?<![A-Za-z])(&&set:time_preposition&&){B}{hour}\\.(?:00|(?<!24\\.)([0-5][0-9]))"
          f"(?![0-9]|[:.,][0-9]|{BO}[aApP]\\.?{BO}[mM](?![A-Za-z]))",
          "$1+ +$3:map:hour+Num2Cardinal($4)+ e ($5)+Num2Cardinal($5)")
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour, then the part of the day it falls in
(sette di sera); twelve is "mezzogiorno" and "mezzanotte". Hours and minutes parted by "h"
(19h30) as with a colon""")
    r.add(61, *merge(twelve_hour(lambda half, dot: [
        f"$1:{'mezzanotte' if half == 'am' else 'mezzogiorno'}", "$2: e ", "Num2Cardinal($2)",
        f"${dot}:."], hours="(12)") + twelve_hour(lambda half, dot: [
            "$1:una", "$2: e ", "Num2Cardinal($2)", f"$1:map:period_{half}", f"${dot}:."],
            hours="(0?1)") + twelve_hour(lambda half, dot: [
                "Num2Cardinal($1)", "$2: e ", "Num2Cardinal($2)", f"$1:map:period_{half}",
                f"${dot}:."], hours="(1[01]|0?[2-9])")))
    r.comment("The plus of added time, the minute's mark taken with it (90'+3: novanta più tre)")
    r.add(63, added_time(), "più")
    r.add(62, f"(?<![0-9:.,]){hour}h(?:00|([0-5][0-9])){CLOCK_H_END}(?![0-9A-Za-z])",
          "$1:map:hour+Num2Cardinal($2)+ e ($3)+Num2Cardinal($3)")
    r.comment("A decade written with an s is no seconds (anni 80s: anni ottanta)")
    r.add(64, *romance_more.decade_rule(capitalised(["anni", "gli anni"])))
    r.comment("""
Scores: 2-0 is "due a zero"; a range before its noun is "da ... a ..." (da tre a quattro giorni)""")
    g = DESCENDING_PAIR_GROUPS
    r.add(66, f"(?<![0-9A-Za-z.,:/-])(?!{DESCENDING_PAIR})([0-9]{{1,4}})-([0-9]{{1,4}})"
          f"(?={B}{not_word('&&set:not_noun&&')}{LETTER})(?![0-9]|[-/][0-9])",
          f"da +Num2Cardinal(${1 + g})+ a +Num2Cardinal(${2 + g})")
    r.add(67, f"(?<=[0-9]){RANGE_BEHIND}-(?=[0-9]{{1,4}}(?:[.:][0-9]{{2,3}})*(?:,[0-9]+)?"
          "(?![0-9]|[-/][0-9]|[A-Za-z]))", "a")
    r.comment("""
Units and currencies written as letters: heights and lengths (1,80 m is "un metro e ottanta"),
one with the singular (un chilometro, una tonnellata, un'ora), any other number with the plural""")
    unit_look = f"{UNIT_FIRST}(?:[a-zA-Z/]|²|³){{0,3}}(?![a-zA-Z]|[\\xC3-\\xC5])"
    metres = f"{BO}m(?!/s{UNIT_END})"
    r.add(68, f"{RUN}{unit_look})"
          f"(?:(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}"
          f"|(?<![0-9])(1){BO}h(?![A-Za-z0-9])|(&&set:one&&){BO}(&&set:unit_feminine&&)"
          f"|(&&set:one&&){BO}(&&map:unit_one&&)|(&&set:amount&&(?:,[0-9]+)?){BO}(&&map:unit&&))"
          f"{UNIT_END}",
          "un metro e ($1)+Num2Cardinal($1)+Num2Cardinal($2)+ metri e ($2)+Num2Cardinal($3)"
          "+un'ora($4)+$5:map:one_feminine+ ($5)+$7:map:unit_one+$9:map:one+ ($9)"
          "+$11:map:unit_one+Num2Cardinal($13)+ ($13)+$15:map:unit")
    r.comment("""
One before a noun: "una" before a feminine noun, "un'" before one that starts with a vowel;
"uno" before s and a consonant, z, gn, ps, pn, x, y; "un" otherwise""")
    not_feminine = f"(?!{B}&&set:not_feminine&&(?!{LETTER}))"
    feminine = f"&&set:feminine_noun&&(?!{LETTER}))"
    r.add(80, f"(?<![0-9A-Za-z.,])(?=1{B}{LETTER})"
          f"(?:(1{B})(?=(?:a|e|i|o|u){feminine}{not_feminine}"
          f"|(1)(?={B}{feminine}{not_feminine}"
          f"|(1)(?={B}{UNO_BEFORE}{LETTER}*(?!{LETTER}))(?!{B}&&set:not_noun&&(?!{LETTER}))"
          f"|(1)(?={B}{not_word('&&set:not_noun&&')}{LETTER}))",
          "un'($1)+una($4)+uno($7)+un($9)")
    r.comment("Any other run of digits")
    r.add(90, *romance_more.plain_number_rule(MORE, f"({SIGNED}[0-9]+(?:,[0-9]+)?)"))
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add(91, *merge([code_branch("trattino", "barra", after=[
        "[nN]\\. ", "[nN]° ", "[nN]umero ", "protocollo ", "[fF]attura ", "[oO]rdine ",
        "[pP]ratica "])]))
    romance_more.rules(r, MORE, 100)
    r.blank()
    return r


@say_as.adding("italian")
def text():
    maps = comments("The word of one before a noun, with its minus sign; feminine") + [
        "one", "one_feminine"] + comments(
        "Feminine ordinals; ordinals in Roman numerals, masculine and feminine; month names by "
        "number; the hour one") + [
        "ordinal_feminine", "roman_ordinal", "roman_ordinal_feminine", "month", "hour"] + comments(
        "The part of the day that an hour of the twelve-hour clock falls in, before noon and after"
    ) + ["period_am", "period_pm"] + comments(
        "Units and currencies written as letters: the noun after any number but one, and after one"
    ) + ["unit", "unit_one", "; Abbreviations read as words, at a sentence's start with a capital",
                 "abbreviation", "abbreviation_first"]
    sets = comments("""
Patterns that a rule takes in as one group each (&&set:NAME&&): a number as Italian writes it (its
fraction left out), with its minus sign; the number one; a whole number of millions""") + [
        "amount", "one", "millions"] + comments("""
The amounts that go on after a number read as one or as millions, and the forms of millions
and of amounts""") + ["more_groups", "more_blank_groups", "more_dot_groups", "millions_dot",
                      "millions_plain", "amount_blank", "amount_dot", "amount_plain",
                      "; A date's day and month, a month's name", "day", "month_number",
                      "month_name"] + comments("""
What stands before an ordinal written with a degree sign (il 2° posto), or a time written with a
point (alle 9.45)""") + ["article", "time_preposition"] + comments("""
Units whose noun is feminine; nouns that are feminine, nouns in those endings that are not; words
after a number that are no noun it counts""") + ["unit_feminine", "feminine_noun",
                                                 "not_feminine", "not_noun"]
    map_entries = {
        "one": [f"{k}|||{w}" for k, w, _ in ONE_WORDS],
        "one_feminine": [f"{k}|||{w}" for k, _, w in ONE_WORDS],
        "ordinal_feminine": [f"{n}|||{w}" for n, w in enumerate(FEMININE_ORDINALS, 1)],
        "roman_ordinal": roman(ORDINALS),
        "roman_ordinal_feminine": roman(FEMININE_ORDINALS),
        "month": months(MONTHS),
        "hour": [f"{k}|||{w}" for k, w in HOURS],
        "period_am": periods(PERIODS_AM),
        "period_pm": periods(PERIODS_PM),
        "unit": units(UNITS, 2),
        "abbreviation": [f"{k}|||{w}" for k, w in ABBREVIATIONS],
        "abbreviation_first": first_of_sentence([f"{k}|||{w}" for k, w in ABBREVIATIONS]),
        "unit_one": units(UNITS, 1),
    }
    set_entries = {"amount": [amount(apostrophe=True)], "one": [ONE],
                   "millions": [millions(blank=False)]}
    set_entries.update(amount_forms(apostrophe=True, blank_millions=False))
    set_entries.update({
        "day": [DAY], "month_number": [MONTH_NUMBER], "month_name": MONTHS,
        "article": [cap(a) for a in ARTICLES],
        "time_preposition": [cap(p) for p in TIME_PREPOSITIONS],
        "unit_feminine": UNITS_FEMININE, "feminine_noun": FEMININE_NOUNS,
        "not_feminine": NOT_FEMININE, "not_noun": NOT_NOUNS,
    })
    currency = romance_more.currency_maps(MORE)
    currency.update(romance_more.abbreviation_maps(MORE))
    maps += ["; The words of each way of writing a currency: after one, after more, one cent, more "
             "cents; abbreviations before a number and before a name"] + list(currency)
    map_entries.update(currency)
    return source(HEADER, maps, sets, rules(), map_entries, set_entries)
