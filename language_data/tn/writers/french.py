"""Writes french.tnrules."""
from . import say_as
from . import B, BO
from .sections import Source

FILE = "french.tnrules"

HEADER = """\
# French numbers: thousands grouped by blanks (a space, a no-break space, a thin space or a narrow
# no-break space), by points or by apostrophes (as the Swiss write them), the fraction after a
# comma, an optional minus sign (the hyphen or the typographic minus) read with the number.
# Ordinals (2e, 1er, 1re, XXIe), dates, times (9h15), scores and ranges, telephone numbers in pairs,
# units, percentages and amounts in euros, the sign glued to the number or after a blank, the
# euro's before the number too. A number ending in one before a feminine noun is "une"
# (vingt-et-une personnes). Everything goes through [general], where at one place the longest
# match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

ACCENTED_LOWER = ["à", "â", "ç", "é", "è", "ê", "ë", "î", "ï", "ô", "û", "ù", "ü", "œ"]
MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
          "octobre", "novembre", "décembre"]
# Ordinals written in Roman numerals (XXIe siècle, Louis XIVe)
ROMAN_ORDINALS = [
    ("II", "deuxième"), ("III", "troisième"), ("IV", "quatrième"), ("V", "cinquième"),
    ("VI", "sixième"), ("VII", "septième"), ("VIII", "huitième"), ("IX", "neuvième"),
    ("X", "dixième"), ("XI", "onzième"), ("XII", "douzième"), ("XIII", "treizième"),
    ("XIV", "quatorzième"), ("XV", "quinzième"), ("XVI", "seizième"), ("XVII", "dix-septième"),
    ("XVIII", "dix-huitième"), ("XIX", "dix-neuvième"), ("XX", "vingtième"),
    ("XXI", "vingt-et-unième"), ("XXII", "vingt-deuxième"), ("XXIII", "vingt-troisième"),
]
# Ordinals written with letters
ORDINAL_WORDS = [
    ("1er", "premier"), ("1ᵉʳ", "premier"), ("1re", "première"), ("1ère", "première"),
    ("1ʳᵉ", "première"), ("2nd", "second"), ("2nde", "seconde"), ("Ier", "premier"),
    ("Iᵉʳ", "premier"), ("Ire", "première"), ("Ière", "première"),
]
# The hours that are not "N heures"
HOURS = [("0", "zéro heure"), ("00", "zéro heure"), ("1", "une heure"), ("01", "une heure"),
         ("21", "vingt-et-une heures")]
# Abbreviations whose dots would otherwise end a sentence before their capital letter
TITLES = [("M", "Monsieur"), ("MM", "Messieurs")]
ERA = [("", "Jésus-Christ"), ("av.", "avant Jésus-Christ"), ("apr.", "après Jésus-Christ")]

# Units and currencies written as letters: key, gender, the singular and the plural
UNITS = [
    ("km", "m", "kilomètre", "kilomètres"),
    ("m", "m", "mètre", "mètres"),
    ("cm", "m", "centimètre", "centimètres"),
    ("mm", "m", "millimètre", "millimètres"),
    ("kg", "m", "kilogramme", "kilogrammes"),
    ("g", "m", "gramme", "grammes"),
    ("mg", "m", "milligramme", "milligrammes"),
    ("t", "f", "tonne", "tonnes"),
    ("l", "m", "litre", "litres"),
    ("L", "m", "litre", "litres"),
    ("ml", "m", "millilitre", "millilitres"),
    ("mL", "m", "millilitre", "millilitres"),
    ("cl", "m", "centilitre", "centilitres"),
    ("cL", "m", "centilitre", "centilitres"),
    ("dl", "m", "décilitre", "décilitres"),
    ("m²", "m", "mètre carré", "mètres carrés"),
    ("km²", "m", "kilomètre carré", "kilomètres carrés"),
    ("cm²", "m", "centimètre carré", "centimètres carrés"),
    ("m³", "m", "mètre cube", "mètres cubes"),
    ("cm³", "m", "centimètre cube", "centimètres cubes"),
    ("ha", "m", "hectare", "hectares"),
    ("km/h", "m", "kilomètre par heure", "kilomètres par heure"),
    ("m/s", "m", "mètre par seconde", "mètres par seconde"),
    ("°C", "m", "degré Celsius", "degrés Celsius"),
    ("°F", "m", "degré Fahrenheit", "degrés Fahrenheit"),
    ("°", "m", "degré", "degrés"),
    ("h", "f", "heure", "heures"),
    ("min", "f", "minute", "minutes"),
    ("s", "f", "seconde", "secondes"),
    ("kW", "m", "kilowatt", "kilowatts"),
    ("kWh", "m", "kilowattheure", "kilowattheures"),
    ("MW", "m", "mégawatt", "mégawatts"),
    ("W", "m", "watt", "watts"),
    ("V", "m", "volt", "volts"),
    ("Go", "m", "gigaoctet", "gigaoctets"),
    ("Mo", "m", "mégaoctet", "mégaoctets"),
    ("EUR", "m", "euro", "euros"),
    ("CHF", "m", "franc suisse", "francs suisses"),
    ("USD", "m", "dollar", "dollars"),
]
# The first characters of the units, looked at before a number is read as an amount
UNIT_FIRST = "kmcgtlLdhsWMVGECU"

# The usual endings of feminine nouns, singular and plural, and feminine nouns of other endings;
# nouns of those endings that are not feminine
FEMININE_ENDINGS = [
    "(?:t|s|x)ions", "(?:t|s|x)ion", "(?:a|e)nces", "(?:a|e)nce", "ières", "rices", "elles",
    "ettes", "aines", "euses", "ière", "esses", "euse", "ures", "ette", "rice", "tés", "aine",
    "udes", "elle", "ines", "ises", "ées", "esse", "ies", "ée", "ine", "té", "ude", "ure", "ise",
    "ie",
]
FEMININE_NOUNS = """
cuillères bouteilles religions épreuves bouteille assiettes victoires cuillère questions défaites
réunions personnes défaite réunion victoire chansons chambres équipes secondes familles religion
personne semaines branches feuilles opinions question épreuve assiette pincées régions étoiles
tranches boîtes leçons chambre semaine seconde lettres étoile famille nations courses langues
étapes région raisons écoles pièces vidéos saisons tranche manches règles pincée classes branche
maisons façons minutes gousses feuille équipe opinion chanson balles plages langue salles cartes
manche images portes saison mamans heures lettre classe filles course villes pièce tonnes boîte
choses école tasses fleurs mères photos façon tantes maison leçon minute tables femmes sœurs
gousse places raison règle nation unions étape vidéo maman porte chose pages femme photo ville
clefs sœur tonne clés cages carte table plage tasse place parts dents mère fille tante union fleur
croix salle balle nuits mains image heure noix mers part clé voix dent paix nuit page cage clef
main fins fois fin mer
""".split()
NOT_FEMININE = """
cimetières dentifrices squelettes parapluies capitaines cimetière dentifrice capitaine squelette
députés parapluie magazines trophées préludes incendies traités incendie silences député caprices
murmures comités trophée prélude magazine domaines silence caprice pâtés murmure traité domaine
lycées athées côtés musées comité génies étés pâté côté génie athée musée lycée été
""".split()

# --- Pieces of patterns ---
SIGN = "(?:(?<![0-9A-Za-z])-)?"
START = SIGN + "(?<![0-9])"
LOWER = "(?:[a-z]|" + "|".join(ACCENTED_LOWER) + ")"
UNIT_END = "(?![A-Za-z0-9]|²|³|[\\xC3-\\xC5])"
PAIR_SEP = f"(?:{B}|[.-])?"
AMOUNT_BLANK = f"[0-9]{{1,3}}(?:(?:{B}|'|’)[0-9]{{3}})+"
AMOUNT_DOT = "[0-9]{1,3}(?:\\.[0-9]{3})+"
MILLIONS_BLANK = f"[0-9]{{1,3}}(?:{B}[0-9]{{3}})*{B}000{B}000"
MILLIONS_DOT = "[0-9]{1,3}(?:\\.[0-9]{3})*\\.000\\.000"
MILLIONS_PLAIN = "[1-9][0-9]*000000"
MORE_BLANK = f"(?:(?:{B}|'|’)[0-9]{{3}})+(?:,[0-9]+)?(?![0-9])"
MORE_DOT = "(?:\\.[0-9]{3})+(?:,[0-9]+)?(?![0-9])"


def feminine_rule(s):
    s.comment('A number ending in one before a feminine noun: "une", "vingt-et-une"')
    ends_in_one = "(?<=1)(?<![179]1)"
    noun = (f"(?!&&set:not_feminine&&(?!{LOWER}))(?:&&set:feminine_noun&&(?!{LOWER})|"
            f"{LOWER}++(?<={'|'.join(FEMININE_ENDINGS)}))")
    s.rule(1, f"(?<![0-9])(?=-?[0-9](?:[0-9.']|’|{B}(?=[0-9]))*+{ends_in_one}{B}{LOWER})"
           f"(&&set:amount&&){ends_in_one}(?={B}{noun})", "Num2Cardinal($1)+e")


def phone_rules(s):
    s.comment("""
Telephone numbers: ten digits from 0 in pairs (01 23 45 67 89), the same after +33, and any
other number that starts with 0 or + digit by digit""")
    pairs = PAIR_SEP.join(["([0-9]{2})"] * 4)
    s.rule(3, f"(?<![0-9A-Za-z.,])(?:(?<!\\+)(0[1-9]){PAIR_SEP}{pairs}(?![0-9])|"
           "(0[0-9]{2,})(?![0-9]|[.,][0-9]))",
           "LocalNum2Cardinal($1)+ ($2)+LocalNum2Cardinal($2)+ ($3)+LocalNum2Cardinal($3)+"
           " ($4)+LocalNum2Cardinal($4)+ ($5)+LocalNum2Cardinal($5)+Num2Digits($6)")
    s.rule(4, f"(?<![0-9A-Za-z+])\\+33{BO}(?:\\(0\\){BO})?([1-9]){PAIR_SEP}{pairs}(?![0-9])",
           "plus trente-trois +Num2Cardinal($1)+ +LocalNum2Cardinal($2)+"
           " +LocalNum2Cardinal($3)+ +LocalNum2Cardinal($4)+ +LocalNum2Cardinal($5)")
    s.rule(6, f"(?<![0-9A-Za-z+])\\+([1-9][0-9]{{0,2}})((?:(?:{B}|[./-])[0-9]{{1,}}){{1,5}})"
           "(?![0-9])", "plus +Num2Cardinal($1)+ +Num2Digits($2)")


def abbreviation_rules(s):
    s.comment('The typographic minus is read as the word; "n°" before a number is "numéro"')
    s.rule(11, "−", "moins")
    s.rule(12, f"(?<![A-Za-z])[nN](?:°|º){BO}(?=[0-9])", "numéro")
    s.rule(19, f"(?<![A-Za-z])[nN]o\\.?{BO}(?=[0-9])", "numéro")
    s.comment("Abbreviations whose dots would otherwise end a sentence before their capital letter")
    for n, (written, said) in enumerate(TITLES, start=13):
        s.rule(n, f"(?<![A-Za-z]){written}\\.(?={B}(?:[A-Z]|É))", said)
    for n, (before, said) in enumerate(ERA, start=15):
        before = before.replace(".", "\\.") + B if before else ""
        s.rule(n, f"(?<![A-Za-z]){before}J\\.-C\\.", said)


def euro_rules(s):
    s.comment("""
Euros, the sign after the amount or before it. One euro and one centime stay singular; cents
are read as centimes, without the euros when there are none and without the centimes when
they are 00; whole millions take "d'" (deux millions d'euros); any other fraction is read as
a number""")
    cents = ",(01)(?![0-9])|,((?!00)[0-9]{2})(?![0-9])|(?:,00)?(?![0-9]|,[0-9])"
    only_cents = "(?<![0-9])0,(?:(01)|((?!00)[0-9]{2}))"
    s.rule(20, f"€{BO}(?:(&&set:one&&)(?!&&set:more_groups&&)(?:{cents})|{only_cents}(?![0-9])|"
           "(?|(&&set:millions_blank&&)(?!&&set:more_blank_groups&&)|"
           "(&&set:millions_dot&&)(?!&&set:more_dot_groups&&)|(&&set:millions_plain&&))"
           f"(?:{cents})|"
           "(?|(&&set:amount_blank&&)(?!&&set:more_blank_groups&&)|"
           "(&&set:amount_dot&&)(?!&&set:more_dot_groups&&)|"
           "(&&set:amount_plain&&)(?:(?<=[0-9]{4})|(?!&&set:more_groups&&)))"
           f"(?:{cents})|(&&set:amount&&,[0-9]+)(?![0-9]))",
           "Num2Cardinal($1)+ euro($1)+ et un centime($4)+ et ($5)+Num2Cardinal($5)+"
           " centimes($5)+un centime($6)+Num2Cardinal($7)+ centimes($7)+Num2Cardinal($8)+"
           " d'euros($8)+ et un centime($11)+ et ($12)+Num2Cardinal($12)+ centimes($12)+"
           "Num2Cardinal($13)+ euros($13)+ et un centime($16)+ et ($17)+Num2Cardinal($17)+"
           " centimes($17)+Num2Cardinal($18)+ euros($18)")
    cents = ",(01)|,((?!00)[0-9]{2})|(?:,00)?"
    s.rule(21, f"(?<![0-9])(?=-?[0-9](?:[0-9.,']|’|{B})*+€)(?:(&&set:one&&)(?:{cents})|"
           f"{only_cents}|(&&set:millions&&)(?:{cents})|(&&set:amount&&)(?:{cents})|"
           f"(&&set:amount&&,[0-9]+)){BO}€",
           "Num2Cardinal($1)+ euro($1)+ et un centime($3)+ et ($4)+Num2Cardinal($4)+"
           " centimes($4)+un centime($5)+Num2Cardinal($6)+ centimes($6)+Num2Cardinal($7)+"
           " d'euros($7)+ et un centime($9)+ et ($10)+Num2Cardinal($10)+ centimes($10)+"
           "Num2Cardinal($11)+ euros($11)+ et un centime($13)+ et ($14)+Num2Cardinal($14)+"
           " centimes($14)+Num2Cardinal($15)+ euros($15)")


def ordinal_and_date_rules(s):
    s.comment("Ordinals: 1er, 1re, 2e, 2ème, 2nd, and the Roman numerals of centuries and rulers "
              "(XXIe, Ier)")
    s.rule(40, "(?<![0-9A-Za-z])(?:(1(?:er|ᵉʳ|re|ère|ʳᵉ)|2nde?)(?![A-Za-z])|"
           "([0-9]++)(?:ème|eme|e|è|ᵉ)(?![A-Za-z]|é|è))|(?<![A-Za-z])(?=[IVX])"
           "(?:(I(?:er|ᵉʳ|re|ère))(?![A-Za-z])|(&&map:roman_ordinal&&)(?:ème|e|ᵉ)"
           "(?![A-Za-z]|é|è))",
           "$1:map:ordinal_word+Num2Ordinal($2)+$3:map:ordinal_word+$4:map:roman_ordinal")
    s.comment("""
Dates: 31/01/2027, 31.01.2027, 31-01-2027 and 2027-01-31 are day, month name and year; the first
of the month is "premier", also before a month's name (1 janvier)""")
    day = "(?:(0?1)|(0?[1-9]|[12][0-9]|3[01]))"
    month = "(0?[1-9]|1[0-2])"
    s.rule(50, f"(?<![0-9./-])(?=[0-9]{{1,2}}+[/.-]){day}([/.-]){month}\\3([0-9]{{4}})(?![0-9])",
           "$1:map:premier+Num2Cardinal($2)+ +$4:map:month+ +Num2Cardinal($5)")
    s.rule(53, f"(?<![0-9./-])([12][0-9]{{3}})-{month}-{day}(?![0-9])",
           "$3:map:premier+Num2Cardinal($4)+ +$2:map:month+ +Num2Cardinal($1)")
    s.rule(54, f"(?<![0-9,.])1(?={B}&&set:month_name&&(?![A-Za-z]))", "premier")


def time_rules(s):
    s.comment("Times of day: 9h15, 9 h, 21:30; one hour and twenty-one hours are feminine, zero and "
              "one singular")
    s.rule(56, "(?<![0-9:.,])(?:(00?|0?1|21)|([01]?[0-9]|2[0-4]))(?::(?:00|([0-5][0-9]))|"
           f"{BO}[hH](?:{BO}00(?!{BO}min(?![0-9A-Za-z]))|{BO}([0-5][0-9])(?:{BO}min)?)?)"
           "(?![0-9A-Za-z])",
           "$1:map:hour+Num2Cardinal($2)+ heures($2)+ ($3)+Num2Cardinal($3)+ ($4)+"
           "Num2Cardinal($4)")
    s.comment('Scores and ranges: 2-0, 2:0 and 8-17 are read with "à"')
    s.rule(64, "(?<![0-9:.,])([0-9]{1,3}):([0-9]{1,3})(?![0-9]|[:.,][0-9])",
           "Num2Cardinal($1)+ à +Num2Cardinal($2)")
    s.rule(65, "(?<=[0-9]|[0-9]h)(?<![A-Za-z][0-9])(?<![A-Za-z][0-9][0-9])(?<![-/][0-9])"
           "(?<![-/][0-9][0-9])-(?=[0-9]{1,4}(?:[.:h][0-9]{2,3})*h?(?:,[0-9]+)?"
           "(?![0-9]|[-/][0-9]|[A-Za-z]))", "à")


def unit_rule(s):
    s.comment("""
Units and currencies written as letters: heights and lengths (1,80 m is "un mètre
quatre-vingts"), the singular below two, the plural from two on; a number ending in one before
a feminine noun is "une\"""")
    firsts = {key[0] for key, *_ in UNITS}
    if set(UNIT_FIRST) != {c for c in firsts if c.isascii()}:
        raise ValueError("UNIT_FIRST must hold the first letter of every unit")
    metres = f"{BO}m(?!/s{UNIT_END})"
    others = "|".join(sorted(c for c in firsts if not c.isascii()))
    s.rule(66, f"(?<![0-9])(?=-?[0-9](?:[0-9.,']|’|{B})*+(?:[{UNIT_FIRST}]|{others})"
           "(?:[a-zA-Z/]|²|³){0,3}(?![a-zA-Z]|[\\xC3-\\xC5]))(?:"
           f"(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}|"
           f"(&&set:amount&&)(?<=[02-68]1){BO}(&&set:unit_feminine&&)|"
           f"(&&set:one&&){BO}(&&set:unit_feminine&&)|"
           f"({START}[01](?:,[0-9]+)?){BO}(&&map:unit_one&&)|"
           f"(&&set:amount&&){BO}(&&map:unit&&)|"
           f"(&&set:amount&&,[0-9]+){BO}(&&map:unit&&)){UNIT_END}",
           "un mètre ($1)+Num2Cardinal($1)+Num2Cardinal($2)+ mètres ($2)+Num2Cardinal($3)+"
           "Num2Cardinal($4)+e($4)+$6:map:unit+Num2Cardinal($8)+e ($8)+$10:map:unit_one+"
           "Num2Cardinal($12)+ ($12)+$13:map:unit_one+Num2Cardinal($15)+$17:map:unit+"
           "Num2Cardinal($19)+$21:map:unit")


def rules(s):
    feminine_rule(s)
    s.comment("Thousands grouped by blanks, by apostrophes, by points")
    s.rule(8, f"(?<![0-9])({SIGN}[0-9]{{1,3}}+(?:(?:(?:{B}|'|’)[0-9]{{3}})+|(?:\\.[0-9]{{3}})+)"
           "(?:,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    phone_rules(s)
    s.comment("Percentages")
    s.rule(10, f"(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ pour cent")
    abbreviation_rules(s)
    euro_rules(s)
    ordinal_and_date_rules(s)
    time_rules(s)
    unit_rule(s)
    s.comment("Any other run of digits")
    s.rule(90, f"({SIGN}[0-9]+(?:,[0-9]+)?)", "Num2Cardinal($1)")


def month_map():
    entries = []
    for n, name in enumerate(MONTHS, start=1):
        entries += [f"{n}|||{name}", f"0{n}|||{name}"] if n < 10 else [f"{n}|||{name}"]
    return entries


@say_as.adding("french")
def text():
    s = Source(HEADER)
    s.declare("map", """
; Ordinals written in Roman numerals; month names by number; the hours that are not "N heures"
roman_ordinal
month
hour
; The first day of a month; ordinals written with letters (1er, 2nde, Ier)
premier
ordinal_word
; Units and currencies written as letters: the noun after two and more, and below two
unit
unit_one""")
    s.declare("set", """
; Patterns that a rule takes in as one group each (&&set:NAME&&): a number as French writes it (its
; fraction left out), with its minus sign; the number one; a whole number of millions
amount
one
millions
; The amounts that go on after a number read as one or as millions, and the forms of millions
more_groups
more_blank_groups
more_dot_groups
millions_blank
millions_dot
millions_plain
amount_blank
amount_dot
amount_plain
; A date's day and month, a month's name
day
month_number
month_name
; Units whose noun is feminine; feminine nouns beside those of the usual endings (-tion, -té, ...),
; and nouns in those endings that are not
unit_feminine
feminine_noun
not_feminine""")
    rules(s)
    s.entries("map", "roman_ordinal", [f"{r}|||{w}" for r, w in ROMAN_ORDINALS])
    s.entries("map", "month", month_map())
    s.entries("map", "premier", ["1|||premier", "01|||premier"])
    s.entries("map", "ordinal_word", [f"{k}|||{w}" for k, w in ORDINAL_WORDS])
    s.entries("map", "hour", [f"{k}|||{w}" for k, w in HOURS])
    s.entries("map", "unit", [f"{k}||| {plural}" for k, _, _, plural in UNITS])
    s.entries("map", "unit_one", [f"{k}|||{one}" for k, _, one, _ in UNITS])
    s.entries("set", "amount", [f"{START}(?:{AMOUNT_BLANK}|{AMOUNT_DOT}|[0-9]+)"])
    s.entries("set", "one", [START + "1"])
    s.entries("set", "millions", [f"{START}(?:{MILLIONS_BLANK}|{MILLIONS_DOT}|{MILLIONS_PLAIN})"])
    s.blank()
    s.entries("set", "more_groups", [MORE_BLANK, MORE_DOT])
    s.entries("set", "more_blank_groups", [MORE_BLANK])
    s.entries("set", "more_dot_groups", [MORE_DOT])
    s.entries("set", "millions_blank", [START + MILLIONS_BLANK])
    s.entries("set", "millions_dot", [START + MILLIONS_DOT])
    s.entries("set", "millions_plain", [START + MILLIONS_PLAIN])
    s.entries("set", "amount_blank", [START + AMOUNT_BLANK])
    s.entries("set", "amount_dot", [START + AMOUNT_DOT])
    s.entries("set", "amount_plain", [START + "[0-9]+"])
    s.blank()
    s.entries("set", "day", ["0?[1-9]|[12][0-9]|3[01]"])
    s.entries("set", "month_number", ["0?[1-9]|1[0-2]"])
    s.entries("set", "month_name", MONTHS)
    s.entries("set", "unit_feminine", [k for k, g, *_ in UNITS if g == "f"])
    s.entries("set", "feminine_noun", FEMININE_NOUNS)
    s.entries("set", "not_feminine", NOT_FEMININE)
    return s.text()
