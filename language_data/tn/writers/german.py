"""Writes german.tnrules."""
from . import say_as
from . import B, BLANKS, BO
from .sections import Source

FILE = "german.tnrules"

HEADER = """\
# German numbers: thousands grouped by points, by blanks (a space, a no-break space, a thin space or
# a narrow no-break space) or by apostrophes (as the Swiss write them), the fraction after a comma,
# an optional minus sign (the hyphen or the typographic minus) read with the number by the
# converter of the normaliser's language. Dates, ordinals, times, scores, ranges, years, telephone
# numbers, units, percentages and amounts in euros, the sign glued to the number or after a blank,
# the euro's before the number too. Everything goes through [general], where at one place the
# longest match wins and, for matches of equal length, the smaller rule number. What stands before
# a number and changes its reading (an article, a preposition) is looked behind for, so that every
# rule about numbers starts at the number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

# Words before an ordinal and the ending they give it: -en (am dritten, seit dem 3.) or -e
# (der dritte, die 3.). A word of ASCII letters is looked for with either first letter.
ORDINAL_ENDING = [
    ("den", "en"), ("dem", "en"), ("des", "en"), ("am", "en"), ("im", "en"), ("zum", "en"),
    ("zur", "en"), ("vom", "en"), ("beim", "en"), ("einem", "en"), ("einer", "en"),
    ("eines", "en"), ("ihren", "en"), ("seinen", "en"), ("ihrem", "en"), ("seinem", "en"),
    ("diesen", "en"), ("diesem", "en"), ("ab", "en"), ("seit", "en"), ("bis", "en"),
    ("von", "en"), ("vor", "en"), ("nach", "en"), ("gegen", "en"), ("in der", "en"),
    ("an der", "en"), ("auf der", "en"), ("aus der", "en"), ("bei der", "en"), ("mit der", "en"),
    ("nach der", "en"), ("von der", "en"), ("zu der", "en"), ("vor der", "en"),
    ("seit der", "en"), ("unter der", "en"), ("hinter der", "en"), ("neben der", "en"),
    ("zwischen der", "en"), ("wegen der", "en"), ("bis zu der", "en"), ("über der", "en"),
    ("während der", "en"),
    ("der", "e"), ("die", "e"), ("das", "e"), ("ins", "e"), ("ans", "e"), ("aufs", "e"),
    ("ums", "e"), ("eine", "e"), ("ihre", "e"), ("seine", "e"), ("diese", "e"), ("dieser", "e"),
    ("fürs", "e"),
]
# Prepositions that ask the dative of a unit or of one (nach einer Stunde, mit fünf Metern)
DATIVE = ["mit", "nach", "von", "aus", "bei", "seit", "zu", "vor", "in"]
# Words after which a number is a telephone number, each alone, with a colon, a dot or both
PHONE_WORDS = ["Tel", "Telefon", "Fax", "Mobil", "Handy"]

MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
          "Oktober", "November", "Dezember"]
MONTH_ABBREVIATIONS = [("Jan.", 1), ("Feb.", 2), ("Febr.", 2), ("Aug.", 8), ("Sept.", 9),
                       ("Sep.", 9), ("Okt.", 10), ("Nov.", 11), ("Dez.", 12)]
WEEKDAYS = [("Mo", "Montag"), ("Di", "Dienstag"), ("Mi", "Mittwoch"), ("Do", "Donnerstag"),
            ("Fr", "Freitag"), ("Sa", "Samstag"), ("So", "Sonntag")]
# Abbreviations whose dots would otherwise end a sentence before their capital letter
ABBREVIATIONS = [("z.B.", "zum Beispiel"), ("z.T.", "zum Teil"), ("u.U.", "unter Umständen"),
                 ("i.d.R.", "in der Regel"), ("o.Ä.", "oder Ähnliches")]
SCALE_FEMININE = ["Million", "Milliarde", "Billion"]

# Nouns that an ordinal often counts, with their gender: m (zweiter Platz), n (neunzehntes
# Jahrhundert), f (zweite Liga)
ORDINAL_NOUNS = [
    ("Platz", "m"), ("Rang", "m"), ("Stock", "m"), ("Weltkrieg", "m"), ("Advent", "m"),
    ("Spieltag", "m"), ("Geburtstag", "m"), ("Jahrestag", "m"), ("Tag", "m"), ("Versuch", "m"),
    ("Satz", "m"), ("Teil", "m"), ("Band", "m"), ("Preis", "m"), ("FC", "m"),
    ("Jahrhundert", "n"), ("Jahrtausend", "n"), ("Mal", "n"), ("Quartal", "n"),
    ("Halbjahr", "n"), ("Semester", "n"), ("Kapitel", "n"), ("Obergeschoss", "n"),
    ("Stockwerk", "n"), ("Buch", "n"), ("Programm", "n"), ("Gebot", "n"),
    ("Liga", "f"), ("Bundesliga", "f"), ("Klasse", "f"), ("Runde", "f"), ("Etage", "f"),
    ("Auflage", "f"), ("Halbzeit", "f"), ("Staffel", "f"), ("Folge", "f"), ("Strophe", "f"),
    ("Woche", "f"), ("Stufe", "f"), ("Reihe", "f"), ("Mannschaft", "f"), ("Instanz", "f"),
    ("Lesung", "f"), ("Ausgabe", "f"), ("Person", "f"), ("Wahl", "f"), ("Welt", "f"),
]
STRONG_ENDING = {"m": "r", "n": "s", "f": ""}

# Units and currencies written as letters: key, gender, the singular, the plural and the dative
# plural where it differs from the plural
UNITS = [
    ("km", "m", "Kilometer", "Kilometer", "Kilometern"),
    ("m", "m", "Meter", "Meter", "Metern"),
    ("cm", "m", "Zentimeter", "Zentimeter", "Zentimetern"),
    ("mm", "m", "Millimeter", "Millimeter", "Millimetern"),
    ("kg", "n", "Kilogramm", "Kilogramm", None),
    ("g", "n", "Gramm", "Gramm", None),
    ("mg", "n", "Milligramm", "Milligramm", None),
    ("t", "f", "Tonne", "Tonnen", None),
    ("l", "m", "Liter", "Liter", "Litern"),
    ("ml", "m", "Milliliter", "Milliliter", "Millilitern"),
    ("cl", "m", "Zentiliter", "Zentiliter", "Zentilitern"),
    ("dl", "m", "Deziliter", "Deziliter", "Dezilitern"),
    ("hl", "m", "Hektoliter", "Hektoliter", "Hektolitern"),
    ("m²", "m", "Quadratmeter", "Quadratmeter", "Quadratmetern"),
    ("km²", "m", "Quadratkilometer", "Quadratkilometer", "Quadratkilometern"),
    ("cm²", "m", "Quadratzentimeter", "Quadratzentimeter", "Quadratzentimetern"),
    ("m³", "m", "Kubikmeter", "Kubikmeter", "Kubikmetern"),
    ("cm³", "m", "Kubikzentimeter", "Kubikzentimeter", "Kubikzentimetern"),
    ("ha", "n", "Hektar", "Hektar", None),
    ("km/h", "m", "Kilometer pro Stunde", "Kilometer pro Stunde", "Kilometern pro Stunde"),
    ("m/s", "m", "Meter pro Sekunde", "Meter pro Sekunde", "Metern pro Sekunde"),
    ("°C", "n", "Grad Celsius", "Grad Celsius", None),
    ("°F", "n", "Grad Fahrenheit", "Grad Fahrenheit", None),
    ("°", "n", "Grad", "Grad", None),
    ("h", "f", "Stunde", "Stunden", None),
    ("Std.", "f", "Stunde", "Stunden", None),
    ("min", "f", "Minute", "Minuten", None),
    ("Min.", "f", "Minute", "Minuten", None),
    ("s", "f", "Sekunde", "Sekunden", None),
    ("Sek.", "f", "Sekunde", "Sekunden", None),
    ("kW", "n", "Kilowatt", "Kilowatt", None),
    ("kWh", "f", "Kilowattstunde", "Kilowattstunden", None),
    ("MW", "n", "Megawatt", "Megawatt", None),
    ("W", "n", "Watt", "Watt", None),
    ("V", "n", "Volt", "Volt", None),
    ("GB", "n", "Gigabyte", "Gigabyte", None),
    ("MB", "n", "Megabyte", "Megabyte", None),
    ("EL", "m", "Esslöffel", "Esslöffel", "Esslöffeln"),
    ("TL", "m", "Teelöffel", "Teelöffel", "Teelöffeln"),
    ("EUR", "m", "Euro", "Euro", None),
    ("CHF", "m", "Franken", "Franken", None),
    ("USD", "m", "Dollar", "Dollar", None),
]
ONE = {"f": "eine", "m": "ein", "n": "ein"}
ONE_DATIVE = {"f": "einer", "m": "einem", "n": "einem"}

# Nouns in -e that are not feminine (ein Name, not eine Name), and common feminine nouns in other
# endings (eine Stadt)
NOUN_E_NOT_FEMININE = [
    "Name", "Junge", "Käse", "Kunde", "Kollege", "Gedanke", "Glaube", "Buchstabe", "Wille",
    "Löwe", "Affe", "Hase", "Neffe", "Bote", "Experte", "Zeuge", "Erbe", "Auge", "Ende",
    "Interesse", "Gebäude", "Gebirge", "Gemüse", "Getreide", "Gewerbe", "Gelände", "Kaffee",
    "Tee", "Schnee", "Klee", "See", "Ei", "Türke", "Franzose", "Grieche", "Russe", "Pole",
    "Schwede", "Däne",
]
NOUN_FEMININE = [
    "Schwester", "Mutter", "Tochter", "Frau", "Hand", "Stadt", "Nacht", "Zeit", "Welt", "Tür",
    "Wand", "Maus", "Kuh", "Burg", "Bank", "Wurst", "Milch", "Kraft", "Art", "Zahl", "Wahl",
    "Tat", "Fahrt", "Haut", "Nuss", "Angst", "Arbeit", "Antwort", "Post", "Zeitschrift",
    "Schrift", "Schicht", "Sicht", "Last", "Brust", "Gans",
]
# The endings of nouns that are mostly feminine
FEMININE_ENDINGS = ["ung", "heit", "keit", "schaft", "ion", "tät", "erin", "ei", "e"]

# --- Pieces of patterns ---
SIGN = "(?:(?<![0-9A-Za-z])-)?"
END = "(?![0-9]|[.,][0-9])"
NOT_AFTER_NUMBER = "(?<![0-9])"
# A thousands separator of the Swiss and the blanks
GROUP = "(?:" + "|".join(BLANKS + ["'", "’"]) + ")"
DAY = "(0?[1-9]|[12][0-9]|3[01])"
MONTH = "(0?[1-9]|1[0-2])"
YEAR = "([0-9]{4}|[0-9]{2})"
ORDINAL_START = "(?<![0-9])(?=[0-9]{1,3}+\\.)"
UPPER = "(?:[A-Z]|Ä|Ö|Ü)"
LOWER = "(?:[a-z]|ä|ö|ü|ß)"
LETTER_AFTER = "(?![A-Za-z]|ä|ö|ü|ß)"
UNIT_END = "(?![A-Za-z0-9]|²|³|[\\xC3-\\xC5])"


def either_case(word):
    """The word as it stands at a sentence's start or inside one, as lookbehind branches."""
    if word.isascii():
        return [f"[{word[0].upper()}{word[0]}]{word[1:]}"]
    return [word[0].upper() + word[1:], word]


def behind(words):
    return "(?<=" + "|".join(f + " " for w in words for f in either_case(w)) + ")"


AFTER_EN = behind([w for w, ending in ORDINAL_ENDING if ending == "en"])
AFTER_E = behind([w for w, ending in ORDINAL_ENDING if ending == "e"])
AFTER_DATIVE = behind(DATIVE)


def escape(word):
    return word.replace(".", "\\.")


def month_names():
    """The month's names and abbreviations, the longest first."""
    names = [escape(m) for m in MONTHS] + [escape(a) for a, _ in MONTH_ABBREVIATIONS]
    return "(" + "|".join(sorted(names, key=len, reverse=True)) + ")"


def phone_words():
    forms = [w + suffix + " " for w in PHONE_WORDS for suffix in ("", ":", "\\.", "\\.:")]
    last_letters = "".join(sorted({w[-1] for w in PHONE_WORDS}))
    return (f"(?<=[{last_letters}.:] )"
            "(?<=" + "|".join("(?<![A-Za-z])" + f for f in forms) + ")")


def unit_first_characters():
    """The first characters of the units, looked at before a number is read as an amount."""
    firsts = {key[0] for key, *_ in UNITS}
    ascii_firsts = "".join(sorted(c for c in firsts if c.isascii()))
    return "(?:[" + ascii_firsts + "]|" + "|".join(sorted(c for c in firsts
                                                          if not c.isascii())) + ")"


def euro_rules(s):
    s.comment("""
Euros, the sign before the amount or after it. Euro and Cent do not change, one is "ein"; cents
are read as cents, without the euros when there are none and without the cents when they are
00; any other fraction is read as a number; before the number, an amount read as one gives way to
the longer amount its digits go on to (1 000)""")
    cents = ",(01)(?![0-9])|,((?!00)[0-9]{2})(?![0-9])|(?:,00)?(?![0-9]|,[0-9])"
    only_cents = "(?<![0-9])0,(?:(01)|((?!00)[0-9]{2}))"
    s.rule(20, f"€{BO}(?:(&&set:one&&)(?!&&set:more_groups&&)(?:{cents})|{only_cents}(?![0-9])|"
           "(?|(&&set:amount_blank&&)(?!&&set:more_blank_groups&&)|"
           "(&&set:amount_dot&&)(?!&&set:more_dot_groups&&)|"
           "(&&set:amount_plain&&)(?:(?<=[0-9]{4})|(?!&&set:more_groups&&)))"
           f"(?:{cents})|(&&set:amount&&,[0-9]+)(?![0-9]))",
           "$1:map:one+ Euro($1)+ und ein Cent($4)+ und ($5)+Num2Cardinal($5)+ Cent($5)+"
           "ein Cent($6)+Num2Cardinal($7)+ Cent($7)+Num2Cardinal($8)+ Euro($8)+"
           " und ein Cent($11)+ und ($12)+Num2Cardinal($12)+ Cent($12)+"
           "Num2Cardinal($13)+ Euro($13)")
    cents = ",(01)|,((?!00)[0-9]{2})|(?:,00)?"
    s.rule(21, f"(?<![0-9])(?=-?[0-9](?:[0-9.,'/]|’|{B})*+€)(?:(&&set:one&&)(?:{cents})|"
           f"{only_cents}|(&&set:amount&&)(?:{cents})|(&&set:amount&&,[0-9]+)){BO}€",
           "$1:map:one+ Euro($1)+ und ein Cent($3)+ und ($4)+Num2Cardinal($4)+ Cent($4)+"
           "ein Cent($5)+Num2Cardinal($6)+ Cent($6)+Num2Cardinal($7)+ Euro($7)+"
           " und ein Cent($9)+ und ($10)+Num2Cardinal($10)+ Cent($10)+"
           "Num2Cardinal($11)+ Euro($11)")


def date_rules(s):
    s.comment("""
Dates: the day is an ordinal, the month its name, the year as years are said. After an article
or a preposition the ordinal ends in -en (am einunddreißigsten Januar), after der, die, das in -e
(der dritte Mai), alone in -er (einunddreißigster Januar). Written with points (31.01.2027,
31.1., 1. Januar 2027) or as 2027-01-31.""")
    alone = "(?<![0-9.,])"
    dotted = f"{DAY}\\.{MONTH}\\.{BO}{YEAR}{END}"
    for n, context, ending in ((40, AFTER_EN, "n"), (43, AFTER_E, ""), (44, alone, "r")):
        s.rule(n, ORDINAL_START + context + dotted,
               f"Num2Ordinal($1)+{ending} +$2:map:month+ +Num2Year($3)")
    s.rule(41, f"{ORDINAL_START}(?:{AFTER_EN}{DAY}(\\.)|{AFTER_E}{DAY}\\.){MONTH}\\.{END}",
           "Num2Ordinal($1)+$2:map:ending_en+Num2Ordinal($3)+ +$4:map:month")
    named = f"{DAY}\\.{BO}{month_names()}(?:({B})([0-9]{{4}}|[0-9]{{2}}))?(?![0-9A-Za-z]|[.,][0-9])"
    for n, context, ending in ((42, AFTER_EN, "n"), (46, AFTER_E, ""), (47, alone, "r")):
        s.rule(n, ORDINAL_START + context + named,
               f"Num2Ordinal($1)+{ending} +$2:map:month+$3+Num2Year($4)")
    s.rule(45, "(?<![0-9.,-])([12][0-9]{3})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])(?![0-9])",
           "Num2Ordinal($3)+r +$2:map:month+ +Num2Year($1)")


def ordinal_rules(s):
    s.comment("""
Ordinals: a number and its point. After an article or a preposition the ending follows it (den
zweiten, der zweite), also for two joined by und, oder, bis or a hyphen (am dritten und vierten);
without one, a noun that an ordinal often counts gives it (zweiter Platz, neunzehntes
Jahrhundert, zweite Liga).""")
    joined = f"{B}und{B}|{B}oder{B}|{B}bis{B}|{BO}-{BO}"
    noun = f"(?:({B})&&set:ordinal_noun_word&&(?![A-Za-z]))?(?![0-9])"
    s.rule(50, f"{ORDINAL_START}{AFTER_EN}([0-9]{{1,3}})(\\.)(?:({joined})([0-9]{{1,3}})(\\.))?"
           + noun,
           "Num2Ordinal($1)+$2:map:ending_en+$3+Num2Ordinal($4)+$5:map:ending_en+$6+$7")
    s.rule(51, f"{ORDINAL_START}{AFTER_E}([0-9]{{1,3}})\\.(?:({joined})([0-9]{{1,3}})\\.)?" + noun,
           "Num2Ordinal($1)+$2+Num2Ordinal($3)+$4+$5")
    s.rule(52, f"{ORDINAL_START}(?<![0-9.,])([0-9]{{1,3}})\\.{B}&&map:ordinal_noun&&(?![A-Za-z])",
           "Num2Ordinal($1)+$2:map:ordinal_noun")


def time_rules(s):
    s.comment("""
Times of day: 7:45 Uhr is "sieben Uhr fünfundvierzig", 7 Uhr "sieben Uhr", one o'clock "ein Uhr";
with a colon, or with a point before Uhr. Scores and ratios: 2:0 is "zwei zu null".""")
    end = "(?![0-9]|[:.,][0-9])"
    full = f"(?::00(?:{B}Uhr)?|\\.00{B}Uhr){end}"
    minutes = f"(?|:([0-5][0-9])(?:{B}Uhr)?|\\.([0-5][0-9]){B}Uhr){end}"
    hour = "([01]?[0-9]|2[0-3])"
    s.rule(60, "(?<![0-9:.,])(?=[0-9]{1,3}+[:.])(?:"
           f"(0?1){full}|(0?1){minutes}|([01]?[0-9]|2[0-4]){full}|"
           f"(?|{hour}:([0-5][0-9])(?:{B}Uhr)?|{hour}\\.([0-5][0-9]){B}Uhr){end}|"
           f"([0-9]{{1,3}}):([0-9]{{1,3}}(?:\\.[0-9]{{3}})*|[0-9]{{4,6}}){end})",
           "ein Uhr($1)+ein Uhr ($3)+Num2Cardinal($3)+Num2Cardinal($4)+ Uhr($4)+"
           "Num2Cardinal($5)+ Uhr ($5)+Num2Cardinal($6)+Num2Cardinal($7)+ zu ($7)+"
           "Num2Cardinal($8)")


def unit_rule(s):
    s.comment("""
Units and currencies written as letters: heights and lengths in metres and centimetres (1,80 m
is "ein Meter achtzig"); one takes its gender (ein Kilometer, eine Stunde), and a preposition that
asks the dative gives it (nach einer Stunde, nach fünf Kilometern); any other number takes the
plural""")
    metres = f"{BO}m(?!/s{UNIT_END})"
    amount = "(&&set:amount&&(?:,[0-9]+)?)"
    s.rule(68, f"(?<![0-9])(?=-?[0-9](?:[0-9.,'/]|’|{B})*+{unit_first_characters()}"
           "(?:[a-zA-Z/.]|²|³){0,3}(?![a-zA-Z]|[\\xC3-\\xC5]))(?:"
           f"(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}|"
           f"{AFTER_DATIVE}(?<![0-9])1{BO}(&&set:unit_key&&)|"
           f"(?<![0-9A-Za-z])(-)1{BO}(&&set:unit_key&&)|"
           f"(?<![0-9])1{BO}(&&set:unit_key&&)|"
           f"{AFTER_DATIVE}{amount}{BO}(&&set:unit_key_dative&&)|"
           f"{amount}{BO}(&&set:unit_key&&)){UNIT_END}",
           "ein Meter ($1)+Num2Cardinal($1)+Num2Cardinal($2)+ Meter ($2)+Num2Cardinal($3)+"
           "$4:map:unit_one_dative+$6:map:minus+$7:map:unit_one+$9:map:unit_one+"
           "Num2Cardinal($11)+$13:map:unit_dative+Num2Cardinal($15)+$17:map:unit")


def one_before_noun_rules(s):
    s.comment("""
One before a noun: "ein", "eine" before the usual feminine endings, "einem", "einer" after a
preposition that asks the dative""")
    feminine = (f"({B}(?:(?!&&set:noun_e_not_feminine&&{LETTER_AFTER}){UPPER}{LOWER}*"
                f"(?:{'|'.join(FEMININE_ENDINGS)})|&&set:noun_feminine&&){LETTER_AFTER})")
    noun = f"({B}{UPPER}{LOWER}*+(?![A-Za-z]))"
    alone = "(?<![0-9A-Za-z.,])"
    s.rule(93, f"(?<![0-9])(?=1{B}{UPPER})(?:"
           f"{AFTER_DATIVE}(?<![0-9])(1){feminine}|{AFTER_DATIVE}(?<![0-9])(1){noun}|"
           f"{alone}(1){feminine}|{alone}(1){noun})()",
           "$1:map:one_dative_feminine+$2+$5:map:one_dative+$6+$7:map:one_noun_feminine+$8+"
           "$11:map:one_noun+$12+$13")
    s.rule(94, f"(?<![0-9A-Za-z])-(?:(1){feminine}|(1){noun})()",
           "$1:map:one_feminine_minus+$2+$5:map:one_minus+$6+$7")


def rules(s):
    s.comment("Thousands grouped by points, blanks or apostrophes")
    s.rule(7, f"(?<![0-9])({SIGN}[0-9]{{1,3}}+(?:(?:\\.[0-9]{{3}})+|(?:{GROUP}[0-9]{{3}})+)"
           "(?:,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    s.comment("""
Telephone numbers are read digit by digit, their leading zero too: a number that starts with 0
(in groups or not), one that starts with +, and one after Tel., Telefon, Fax, Mobil or Handy""")
    s.rule(3, "(?<![0-9A-Za-z.,])(0[0-9]{1,5}(?:(?: / |[ /-])[0-9]{2,}){1,4}|0[0-9]{2,})" + END,
           "Num2Digits($1)")
    s.rule(8, "(?<![0-9A-Za-z+])\\+([1-9][0-9]{0,2})"
           f"((?:(?: / |[ /-]|{B}\\(0\\){BO})[0-9]{{1,}}){{1,5}})(?![0-9])",
           "plus +Num2Cardinal($1)+ +Num2Digits($2)")
    s.rule(2, phone_words() + "([1-9][0-9]*(?:(?: / |[ /-])[0-9]{2,}){0,4})" + END,
           "Num2Digits($1)")
    s.comment("One before a scale noun written out agrees with it (eine Million)")
    s.rule(5, f"&&set:one&&{B}({'|'.join(SCALE_FEMININE)})(?![A-Za-z])",
           "$1:map:one_feminine+ +$2")
    s.comment("Years from 1100 to 1999 are said in hundreds (neunzehnhundertzweiundsechzig)")
    s.rule(6, "(?<![0-9.,:/'’])(1[1-9][0-9]{2})(?![0-9]|[.,:'’][0-9])", "Num2Year($1)")
    s.comment('Percentages; one is "ein Prozent"')
    s.rule(10, f"&&set:one&&{BO}%", "$1:map:one+ Prozent")
    s.rule(11, f"(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ Prozent")
    s.comment("The typographic minus is read as the word")
    s.rule(12, "−", "minus")
    s.comment("Abbreviations whose dots would otherwise end a sentence before their capital letter")
    for n, (written, said) in enumerate(ABBREVIATIONS, start=13):
        letters = written.rstrip(".").split(".")
        s.rule(n, "(?<![A-Za-z])" + ("\\." + BO).join(letters) + "\\.", said)
    s.comment("Ranges of week days (Mo-Fr, Mo.–Sa.); the en dash is a hyphen by now")
    day = "(" + "|".join(key for key, _ in WEEKDAYS) + ")"
    s.rule(18, f"(?<![A-Za-z]){day}\\.?{BO}-{BO}{day}\\.?(?![A-Za-z])",
           "$1:map:weekday+ bis +$2:map:weekday")
    euro_rules(s)
    date_rules(s)
    ordinal_rules(s)
    time_rules(s)
    s.comment("""
A range between numbers (8-17 Uhr, 3-4 Tage, 1939-1945): the hyphen is "bis", the numbers are
read as they are""")
    s.rule(67, "(?<=[0-9])(?<![A-Za-z][0-9])(?<![A-Za-z][0-9][0-9])(?<![-/][0-9])"
           "(?<![-/][0-9][0-9])-(?=[0-9]{1,4}(?:[.:][0-9]{2,3})*(?:,[0-9]+)?"
           "(?![0-9]|[-/][0-9]|[A-Za-z]))", "bis")
    unit_rule(s)
    one_before_noun_rules(s)
    s.comment("Any other run of digits")
    s.rule(99, f"({SIGN}[0-9]+(?:,[0-9]+)?)", "Num2Cardinal($1)")


def month_map():
    entries = []
    for n, name in enumerate(MONTHS, start=1):
        if n < 10:
            entries += [f"{n}|||{name}", f"0{n}|||{name}"]
        else:
            entries.append(f"{n}|||{name}")
    entries += MONTHS
    entries += [f"{a}|||{MONTHS[n - 1]}" for a, n in MONTH_ABBREVIATIONS]
    return entries


AMOUNT_BLANK = f"[0-9]{{1,3}}(?:(?:{B}|'|’)[0-9]{{3}})+"
AMOUNT_DOT = "[0-9]{1,3}(?:\\.[0-9]{3})+"
MORE_BLANK = f"(?:(?:{B}|'|’)[0-9]{{3}})+(?:,[0-9]+)?(?![0-9])"
MORE_DOT = "(?:\\.[0-9]{3})+(?:,[0-9]+)?(?![0-9])"
AMOUNT_START = SIGN + NOT_AFTER_NUMBER


@say_as.adding("german")
def text():
    s = Source(HEADER)
    s.declare("map", """
; The word of one before a noun, with its minus sign; before the feminine nouns Million, Milliarde
; and Billion
one
one_feminine
; Month names by number and by name; day names by their abbreviation
month
weekday
; The ending of an ordinal after its point: -en after an article or a preposition, -er alone; the
; ending and the noun of an ordinal before a noun it often counts (zweiter Platz)
ending_en
ending_er
ordinal_noun
; Units and currencies written as letters, each after a blank: the plural and the dative plural;
; one with its article, and after a preposition that asks the dative
unit
unit_dative
unit_one
unit_one_dative
; One before a noun: the article after a preposition that asks the dative, feminine and not, and
; without one
one_dative_feminine
one_dative
one_noun_feminine
one_noun
one_feminine_minus
one_minus
; The minus sign before one
minus""")
    s.declare("set", """
; Patterns that a rule takes in as one group each (&&set:NAME&&): a number as German writes it (its
; fraction left out), with its minus sign; the number one
amount
one
; The amounts that go on after a number read as one, and the forms of an amount
more_groups
more_blank_groups
more_dot_groups
amount_blank
amount_dot
amount_plain
; The units written as letters, and those with a dative plural of their own
unit_key
unit_key_dative
; Nouns that an ordinal often counts; nouns in -e that are not feminine; common feminine nouns
; in other endings
ordinal_noun_word
noun_e_not_feminine
noun_feminine""")
    rules(s)
    s.entries("map", "one", ["1|||ein", "-1|||minus ein"])
    s.entries("map", "one_feminine", ["1|||eine", "-1|||minus eine"])
    s.entries("map", "month", month_map())
    s.entries("map", "weekday", [f"{k}|||{v}" for k, v in WEEKDAYS])
    s.entries("map", "ending_en", [".|||n"])
    s.entries("map", "ending_er", [".|||r"])
    s.entries("map", "ordinal_noun",
              [f"{n}|||{STRONG_ENDING[g]} {n}" for n, g in ORDINAL_NOUNS])
    s.entries("map", "unit", [f"{k}||| {plural}" for k, _, _, plural, _ in UNITS])
    s.entries("map", "unit_dative", [f"{k}||| {dative}" for k, _, _, _, dative in UNITS if dative])
    s.entries("map", "unit_one", [f"{k}|||{ONE[g]} {one}" for k, g, one, _, _ in UNITS])
    s.entries("map", "unit_one_dative",
              [f"{k}|||{ONE_DATIVE[g]} {one}" for k, g, one, _, _ in UNITS])
    s.entries("map", "minus", ["-|||minus "])
    s.entries("map", "one_dative_feminine", ["1|||einer"])
    s.entries("map", "one_dative", ["1|||einem"])
    s.entries("map", "one_noun_feminine", ["1|||eine"])
    s.entries("map", "one_noun", ["1|||ein"])
    s.entries("map", "one_feminine_minus", ["1|||minus eine"])
    s.entries("map", "one_minus", ["1|||minus ein"])
    s.entries("set", "ordinal_noun_word", [n for n, _ in ORDINAL_NOUNS])
    s.entries("set", "noun_e_not_feminine", NOUN_E_NOT_FEMININE)
    s.entries("set", "noun_feminine", NOUN_FEMININE)
    s.entries("set", "unit_key", [escape(k) for k, *_ in UNITS])
    s.entries("set", "unit_key_dative", [escape(k) for k, *rest in UNITS if rest[-1]])
    s.entries("set", "more_groups", [MORE_BLANK, MORE_DOT])
    s.entries("set", "more_blank_groups", [MORE_BLANK])
    s.entries("set", "more_dot_groups", [MORE_DOT])
    s.entries("set", "amount_blank", [AMOUNT_START + AMOUNT_BLANK])
    s.entries("set", "amount_dot", [AMOUNT_START + AMOUNT_DOT])
    s.entries("set", "amount_plain", [AMOUNT_START + "[0-9]+"])
    s.entries("set", "amount", [f"{AMOUNT_START}(?:{AMOUNT_DOT}|{AMOUNT_BLANK}|[0-9]+)"])
    s.entries("set", "one", [AMOUNT_START + "1"])
    return s.text()
