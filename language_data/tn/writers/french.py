"""Writes french.tnrules."""
from . import say_as
from . import B, BO, added_time, code_branch, currencies, merge, periods, proper_fraction
from . import code_trie, trie_pattern
from . import twelve_hour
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
# Ordinals written with letters
ORDINAL_WORDS = [
    ("1er", "premier"), ("1ᵉʳ", "premier"), ("1re", "première"), ("1ère", "première"),
    ("1ʳᵉ", "première"), ("2nd", "second"), ("2nde", "seconde"), ("Ier", "premier"),
    ("Iᵉʳ", "premier"), ("Ire", "première"), ("Ière", "première"),
    # (a count of about so many, written against its number)
    ("10aine", "dizaine"), ("12aine", "douzaine"), ("15aine", "quinzaine"),
    ("20aine", "vingtaine"), ("30aine", "trentaine"), ("40aine", "quarantaine"),
    ("50aine", "cinquantaine"), ("60aine", "soixantaine"), ("100aine", "centaine"),
    ("10aines", "dizaines"), ("12aines", "douzaines"), ("15aines", "quinzaines"),
    ("20aines", "vingtaines"), ("30aines", "trentaines"), ("40aines", "quarantaines"),
    ("50aines", "cinquantaines"), ("60aines", "soixantaines"), ("100aines", "centaines"),
    ("1ers", "premiers"), ("1res", "premières"), ("1ères", "premières"), ("2nds", "seconds"),
    ("2ndes", "secondes"),
]
# The part of the day of each hour of the twelve-hour clock but twelve, before noon and after:
# (first hour, last hour, words)
PERIODS_AM = [(1, 11, "du matin")]
PERIODS_PM = [(1, 5, "de l'après-midi"), (6, 11, "du soir")]
# The hours that are not "N heures"
HOURS = [("0", "zéro heure"), ("00", "zéro heure"), ("1", "une heure"), ("01", "une heure"),
         ("21", "vingt-et-une heures")]
# Abbreviations whose dots would otherwise end a sentence before their capital letter
TITLES = [("M", "Monsieur"), ("MM", "Messieurs")]
# Titles written short before a name, with or without their dot (Mme Dupont, Mme. Dupont), read as
# their words
NAME_TITLES = [("Mmes", "Mesdames"), ("Mme", "Madame"), ("Mlles", "Mesdemoiselles"),
               ("Mlle", "Mademoiselle"), ("Mgr", "Monseigneur"), ("Dr", "Docteur")]
# Those read as their words before a word in small letters too (Mme la présidente, Mgr l'évêque);
# Dr before one may be no title
TITLES_BEFORE_ANY_WORD = ["Mmes", "Mme", "Mlles", "Mlle", "Mgr"]
# The articles before which M. and MM. are titles too (M. le maire)
TITLE_ARTICLES = ["le", "la", "les", "l'", "l’"]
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
    ("‰", "m", "pour mille", "pour mille"),
    ("μm", "m", "micromètre", "micromètres"),
    ("µm", "m", "micromètre", "micromètres"),
    ("nm", "m", "nanomètre", "nanomètres"),
    ("μg", "m", "microgramme", "microgrammes"),
    ("µg", "m", "microgramme", "microgrammes"),
    ("ms", "f", "milliseconde", "millisecondes"),
    ("mAh", "m", "milliampère-heure", "milliampères-heures"),
    ("Wh", "m", "wattheure", "wattheures"),
    ("GW", "m", "gigawatt", "gigawatts"),
    ("To", "m", "téraoctet", "téraoctets"),
    ("Ko", "m", "kilooctet", "kilooctets"),
    ("ko", "m", "kilooctet", "kilooctets"),
    ("GB", "m", "gigaoctet", "gigaoctets"),
    ("MB", "m", "mégaoctet", "mégaoctets"),
    ("TB", "m", "téraoctet", "téraoctets"),
    ("Hz", "m", "hertz", "hertz"),
    ("kHz", "m", "kilohertz", "kilohertz"),
    ("MHz", "m", "mégahertz", "mégahertz"),
    ("GHz", "m", "gigahertz", "gigahertz"),
    ("dB", "m", "décibel", "décibels"),
    ("kcal", "f", "kilocalorie", "kilocalories"),
    ("kJ", "m", "kilojoule", "kilojoules"),
    ("Mo/s", "m", "mégaoctet par seconde", "mégaoctets par seconde"),
    ("Go/s", "m", "gigaoctet par seconde", "gigaoctets par seconde"),
    ("Ko/s", "m", "kilooctet par seconde", "kilooctets par seconde"),
    ("MB/s", "m", "mégaoctet par seconde", "mégaoctets par seconde"),
    ("Mb/s", "m", "mégabit par seconde", "mégabits par seconde"),
    ("Gb/s", "m", "gigabit par seconde", "gigabits par seconde"),
    ("kb/s", "m", "kilobit par seconde", "kilobits par seconde"),
    ("Mbit/s", "m", "mégabit par seconde", "mégabits par seconde"),
    ("Gbit/s", "m", "gigabit par seconde", "gigabits par seconde"),
    ("kbit/s", "m", "kilobit par seconde", "kilobits par seconde"),
    ("Mbps", "m", "mégabit par seconde", "mégabits par seconde"),
    ("mph", "m", "mile par heure", "miles par heure"),
    ("ft", "m", "pied", "pieds"), ("lb", "f", "livre", "livres"), ("lbs", "f", "livre", "livres"),
    ("oz", "f", "once", "onces"), ("yd", "m", "yard", "yards"),
    ("bd", "m", "boulevard", "boulevard"),
    ("bld", "m", "boulevard", "boulevard"),
    ("rte", "f", "route", "route"),
    ("fg", "m", "faubourg", "faubourg"),
]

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
# Masculine nouns that a half after a whole number follows (deux ans et demi, trois verres et demi);
# before any other word the half stays with its number (deux et demi)
HALF_NOUNS = """
ans an jours jour mois siècles siècle verres verre kilos kilo points point tours tour morceaux
morceau sachets sachet paquets paquet pots pot bols bol litres litre mètres mètre millions million
milliards milliard œufs œuf degrés degré pieds pied pouces pouce étages étage euros euro dollars
dollar francs franc centimes centime sacs sac seaux seau carrés carré pains pain tours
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
UNIT_END = "(?![A-Za-z0-9]|²|³|[\\xC3-\\xC5]|'|’)"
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
           f"&&set:amount&&{ends_in_one}(?={B}{noun})", "Num2Cardinal($1)+e")


def phone_rules(s):
    s.comment("""
Telephone numbers: ten digits from 0 in pairs (01 23 45 67 89), the same after +33, the short
numbers of services in pairs after a word of calling (3919), and any other number that starts
with 0 or + digit by digit""")
    pairs = PAIR_SEP.join(["([0-9]{2})"] * 4)
    # (groups of three after a first that starts with 0 are no thousands: 06 123 456)
    # (numbers of special rates, in groups of one and three, read with the groups: 0 800 123 456
    # and 0800 123 456 are "zéro huit cents cent vingt-trois quatre cent cinquante-six")
    s.rule(3, f"(?<![0-9A-Za-z.,])(?:(?<!\\+)(0[1-9]){PAIR_SEP}{pairs}(?![0-9])|"
           f"0{BO}([1-9][0-9]{{2}}){B}([0-9]{{3}}){B}([0-9]{{3}})(?![0-9])|"
           f"(0[0-9]{{1,2}}(?:(?:{B}|'|’)[0-9]{{3}})+|0[0-9]{{2,}})(?![0-9]|[.,][0-9]))",
           "LocalNum2Cardinal($1)+ ($2)+LocalNum2Cardinal($2)+ ($3)+LocalNum2Cardinal($3)+"
           " ($4)+LocalNum2Cardinal($4)+ ($5)+LocalNum2Cardinal($5)+$6:zéro +"
           "LocalNum2Cardinal($6)+ ($7)+LocalNum2Cardinal($7)+ ($8)+LocalNum2Cardinal($8)+"
           "Num2Digits($9)")
    # (the short numbers of services, four digits from 3, in two pairs after a word of calling:
    # appelez le 3919 is "trente-neuf dix-neuf")
    s.rule(7, "(?<=appelez le |composez le |appeler le |composer le |appelle le |compose le )"
           "(3[0-9])([0-9]{2})(?![0-9]|[.,][0-9])",
           "LocalNum2Cardinal($1)+ +LocalNum2Cardinal($2)")
    # (the country's code after +, after 00 or in brackets: +33, 0033, (+33))
    s.rule(4, f"(?<![0-9A-Za-z+])(?:(\\+33|\\(\\+33\\))|(00)33){BO}(?:\\(0\\){BO})?([1-9])"
           f"{PAIR_SEP}{pairs}(?![0-9])",
           "$1:plus trente-trois +$2:zéro zéro trente-trois +Num2Cardinal($3)+ +"
           "LocalNum2Cardinal($4)+ +LocalNum2Cardinal($5)+ +LocalNum2Cardinal($6)+ +"
           "LocalNum2Cardinal($7)")
    s.rule(6, f"(?<![0-9A-Za-z+])\\+([1-9][0-9]{{0,2}})((?:(?:{B}|[./-])[0-9]{{1,}}){{1,5}})"
           "(?![0-9])", "plus +Num2Cardinal($1)+ +Num2Digits($2)")


def abbreviation_rules(s):
    s.comment('The typographic minus is read as the word; "n°" before a number is "numéro"')
    s.rule(11, "−", "moins")
    s.rule(12, f"(?<![A-Za-z])[nN](?:°|º){BO}(?=[0-9])", "numéro")
    s.rule(19, f"(?<![A-Za-z])[nN]o\\.?{BO}(?=[0-9])", "numéro")
    s.comment("Abbreviations whose dots would otherwise end a sentence before their capital letter")
    articles = "|".join(TITLE_ARTICLES)
    for n, (written, said) in enumerate(TITLES, start=13):
        s.rule(n, f"(?<![A-Za-z]){written}\\.(?={B}(?:[A-Z]|É|(?:{articles})(?![A-Za-z])))", said)
    capital = "(?:[A-Z]|\\xC3[\\x80-\\x9E])"
    word = "(?:[A-Za-z]|\\xC3[\\x80-\\xBF])"
    s.merged(18, [(f"({written})\\.?(?={B}"
                   f"{word if written in TITLES_BEFORE_ANY_WORD else capital})", [f"$1:{said}"])
                  for written, said in NAME_TITLES], prefix="(?<![A-Za-z])(?=[DM])")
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
    s.rule(21, f"(?<![0-9])(?=-?[0-9](?:[0-9.,']|’|{B})*+€)(?:&&set:one&&(?:{cents})|"
           f"{only_cents}|&&set:millions&&(?:{cents})|&&set:amount&&(?:{cents})|"
           f"(&&set:amount&&,[0-9]+)){BO}€",
           "Num2Cardinal($1)+ euro($1)+ et un centime($2)+ et ($3)+Num2Cardinal($3)+"
           " centimes($3)+un centime($4)+Num2Cardinal($5)+ centimes($5)+Num2Cardinal($6)+"
           " d'euros($6)+ et un centime($7)+ et ($8)+Num2Cardinal($8)+ centimes($8)+"
           "Num2Cardinal($9)+ euros($9)+ et un centime($10)+ et ($11)+Num2Cardinal($11)+"
           " centimes($11)+Num2Cardinal($12)+ euros($12)")


def ordinal_and_date_rules(s):
    s.comment("Ordinals: 1er, 1re, 2e, 2ème, 2nd, and the Roman numerals of centuries and rulers "
              "(XXIe, Ier)")
    # (and, where the digits go on with a letter that is neither an ordinal's nor a unit's, the
    # number and the letter apart: 7b is "sept b", 5G "cinq G"; an x after them, between numbers
    # or before "par", is "fois": 3 x 4, 2x par jour. The terms end with "+": their last ends in
    # a blank, and a source's line is read without the blanks at its end.)
    singles = {k for k, *_ in UNITS if len(k) == 1} | {"e", "x"}
    letters = "".join(c for c in "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                      if c not in singles)
    # (a plural ordinal takes the plural's s: les 3es, les 1ers)
    s.rule(40, "(?<![0-9A-Za-z])(?:(1(?:ers?|ᵉʳ|res?|ères?|ʳᵉ)|2nde?s?|(?:1[025]|[2-6]0|100)aines?)"
           "(?![A-Za-z])|"
           f"((?<![0-9])[1-9][0-9]{{0,2}}(?:{B}[0-9]{{3}})+|[0-9]++)(?:ème|eme|e|è|ᵉ)(s?)"
           "(?![A-Za-z]|é|è)|"
           f"(?<![.,])([0-9]++)(?:([{letters}])(?![A-Za-z]|é|è)|"
           f"({BO}x{BO})(?=[0-9]|{B}(?:par|le|la|les|l'))))|(?<![A-Za-z])(?=[IVX])"
           "(?:(I(?:er|ᵉʳ|re|ère))(?![A-Za-z])|(X{0,3}(?:IX|IV|V?I{0,3}))(?:ème|e|ᵉ)"
           "(?![A-Za-z]|é|è))",
           "$1:map:ordinal_word+Num2Ordinal($2)+$3+Num2Cardinal($4)+$5: +$5+$6: fois +"
           "$7:map:ordinal_word+Roman2Ordinal($8)")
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


def time_rules(s, hyphen):
    s.comment("Times of day: 9h15, 9 h, 21:30; one hour and twenty-one hours are feminine, zero and "
              "one singular; the minutes' min is read; more hours than a day has are a duration "
              "(48h30, trente-et-une heures quinze)")
    # (an h that begins a word is no hour's: 3 hôtels, 2 hélices)
    s.rule(56, "(?<![0-9:.,])(?:(00?|0?1|21)|([01]?[0-9]|2[0-4])|(?<![0-9] )"
           f"(?=[2-9][0-9]{BO}[hH]{BO}[0-5][0-9](?![0-9A-Za-z]))(?:([3-9]1)|([2-9][0-9])))"
           "(?::(?:00|([0-5][0-9]))|"
           f"{BO}[hH](?:{BO}00(?!{BO}min(?![0-9A-Za-z]))|{BO}([0-5][0-9])(?:{BO}(min))?)?)"
           "(?![0-9A-Za-z]|[\\xC3-\\xC5])",
           "$1:map:hour+Num2Cardinal($2)+ heures($2)+Num2Cardinal($3)+e heures($3)+"
           "Num2Cardinal($4)+ heures($4)+ ($5)+Num2Cardinal($5)+ ($6)+"
           "Num2Cardinal($6)+$7: minutes")
    s.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour, then the part of the day it falls in
(sept heures du soir); twelve is "midi" and "minuit\"""")
    s.merged(55, twelve_hour(lambda half, dot: [
        f"$1:{'minuit' if half == 'am' else 'midi'}", "$2: ", "Num2Cardinal($2)", f"${dot}:."],
        hours="(12)") + twelve_hour(lambda half, dot: [
            "$1:map:hours", "$2: ", "Num2Cardinal($2)", f"$1:map:period_{half}",
            f"${dot}:."], hours="(1[01]|0?[1-9])"))
    s.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    s.merged(91, [code_branch("tiret", "barre", after=NUMBER_WORDS + INVOICE_WORDS)])
    s.comment("""
The plus of added time, after a minute's mark, which it takes, or an ordinal's (90'+3, 45e+2:
quarante-cinquième plus deux)""")
    s.rule(48, added_time(["e", "ᵉ"]), "plus")
    s.comment('Scores and ranges: 2-0, 2:0 and 8-17 are read with "à"')
    s.rule(64, "(?<![0-9:.,])([0-9]{1,3}):([0-9]{1,3})(?![0-9]|[:.,][0-9])",
           "Num2Cardinal($1)+ à +Num2Cardinal($2)")
    s.comment("""
Before the range's "à", the hyphen's other readings: "moins" in a sum that an equals sign closes
(5 - 3 = 2) and in a time zone's offset (UTC-5), "à" in a range with blanks (10 - 12 h)""")
    s.merged(65, hyphen + [
        ("(?<=[0-9]|[0-9]h)(?<![A-Za-z][0-9])(?<![A-Za-z][0-9][0-9])(?<![-/][0-9])"
         "(?<![-/][0-9][0-9])(-)(?=[0-9]{1,4}(?:[.:h][0-9]{2,3})*h?(?:,[0-9]+)?"
         "(?![0-9]|[-/][0-9]|[A-Za-z]))", ["$1:à"])], prefix="(?<=[0-9A-Zh]|[0-9A-Z] )")


def unit_rule(s):
    s.comment("""
Units and currencies written as letters: heights and lengths (1,80 m is "un mètre
quatre-vingts"), the singular below two, the plural from two on; a number ending in one before
a feminine noun is "une"; whole millions take "de" (deux millions de kilomètres). Currencies' codes
and scale words written short are units too (12 GBP, 3 M€, 5 Md€); an x between a unit and a
number is "fois" (3 m x 4 m)""")
    firsts = []
    for key, *_ in UNITS:
        if key[0] not in firsts:
            firsts.append(key[0])
    metres = f"{BO}m(?!/s{UNIT_END})"
    ascii_firsts = "".join(c for c in firsts if c.isascii())
    others = "|".join(sorted(c for c in firsts if not c.isascii()))
    # (the look ahead passes over the points and commas of an amount, not over one that a
    # number ends with: no branch reads a unit after it)
    s.rule(66, f"(?<![0-9])(?=-?[0-9](?:[0-9]|[.,'](?=[0-9])|’|{B})*+(?:[{ascii_firsts}]|{others})"
           "(?:[a-zA-Z/]|²|³|ł){0,3}(?![a-zA-Z]|[\\xC3-\\xC5]))(?:"
           f"(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}|"
           f"&&set:amount&&(?<=[02-68]1){BO}&&set:unit_feminine&&|"
           f"&&set:one&&{BO}&&set:unit_feminine&&|"
           f"({START}[01](?:,[0-9]+)?){BO}&&set:unit_key&&|"
           f"&&set:millions&&{BO}&&set:unit_key&&|"
           f"&&set:amount&&{BO}&&set:unit_key&&|"
           f"(&&set:amount&&,[0-9]+){BO}&&set:unit_key&&){UNIT_END}"
           # (an x after the unit, before a number, is "fois": 3 m x 4 m)
           f"(?:{B}(x)(?={B}[0-9]))?",
           # (a set is a group of its own: written without one around it, the rule's groups are
           # fewer, and each place it tries costs less)
           "un mètre ($1)+Num2Cardinal($1)+Num2Cardinal($2)+ mètres ($2)+Num2Cardinal($3)+"
           "Num2Cardinal($4)+e($4)+$5:map:unit+Num2Cardinal($6)+e ($6)+$7:map:unit_one+"
           "Num2Cardinal($8)+ ($8)+$9:map:unit_one+Num2Cardinal($10)+$11:map:unit_de+"
           "Num2Cardinal($12)+$13:map:unit+Num2Cardinal($14)+$16:map:unit+$17: fois")


# --- Other kinds of numbers ---

# The currencies French texts write by sign or code: gender, the singular, the plural, and the
# subunit's singular and plural (none where amounts are not written with one). The euro's sign is
# read by the rules of the euro above.
CURRENCY_WORDS = {
    "EUR": ("m", "euro", "euros", "centime", "centimes"),
    "USD": ("m", "dollar", "dollars", "cent", "cents"),
    "GBP": ("f", "livre", "livres", "penny", "pence"),
    "JPY": ("m", "yen", "yens", None, None),
    "CNY": ("m", "yuan", "yuans", None, None),
    "CHF": ("m", "franc suisse", "francs suisses", "centime", "centimes"),
    "BRL": ("m", "réal", "réaux", "centavo", "centavos"),
    "KRW": ("m", "won", "wons", None, None),
    "VND": ("m", "dong", "dongs", None, None),
    "PHP": ("m", "peso philippin", "pesos philippins", "centavo", "centavos"),
    "INR": ("f", "roupie", "roupies", "paisa", "paisas"),
    "TRY": ("f", "livre turque", "livres turques", "kurus", "kurus"),
    "PLN": ("m", "zloty", "zlotys", "grosz", "groszy"),
    "RUB": ("m", "rouble", "roubles", "kopeck", "kopecks"),
    "UAH": ("f", "hryvnia", "hryvnias", "kopiyka", "kopiykas"),
    "THB": ("m", "baht", "bahts", "satang", "satangs"),
    "IDR": ("f", "roupie indonésienne", "roupies indonésiennes", None, None),
    "MYR": ("m", "ringgit", "ringgits", "sen", "sens"),
    "SGD": ("m", "dollar de Singapour", "dollars de Singapour", "cent", "cents"),
    "HKD": ("m", "dollar de Hong Kong", "dollars de Hong Kong", "cent", "cents"),
    "CAD": ("m", "dollar canadien", "dollars canadiens", "cent", "cents"),
    "AUD": ("m", "dollar australien", "dollars australiens", "cent", "cents"),
    "MXN": ("m", "peso mexicain", "pesos mexicains", "centavo", "centavos"),
    "ARS": ("m", "peso argentin", "pesos argentins", "centavo", "centavos"),
    "SEK": ("f", "couronne suédoise", "couronnes suédoises", "öre", "öre"),
    "NOK": ("f", "couronne norvégienne", "couronnes norvégiennes", "øre", "øre"),
    "DKK": ("f", "couronne danoise", "couronnes danoises", "øre", "øre"),
    "SAR": ("m", "riyal saoudien", "riyals saoudiens", "halala", "halalas"),
    "AED": ("m", "dirham", "dirhams", "fils", "fils"),
    "EGP": ("f", "livre égyptienne", "livres égyptiennes", "piastre", "piastres"),
}
# Scale words written short after an amount, alone and glued to a currency's sign, as units: the
# singular and the plural
SCALES = [
    ("M€", "million d'euros", "millions d'euros"), ("M €", "million d'euros", "millions d'euros"),
    ("Md€", "milliard d'euros", "milliards d'euros"),
    ("Md €", "milliard d'euros", "milliards d'euros"),
    ("Mds €", "milliard d'euros", "milliards d'euros"),
    ("Mrd €", "milliard d'euros", "milliards d'euros"),
    ("M$", "million de dollars", "millions de dollars"),
    ("Md$", "milliard de dollars", "milliards de dollars"),
    ("k€", "mille euros", "mille euros"),
]
# Names of rulers and popes, counted with a cardinal after their name (Louis XIV is Louis
# quatorze); the first is premier (François Ier)
REGNAL_NAMES = [
    "Louis", "Henri", "François", "Charles", "Philippe", "Jean", "Napoléon", "Jean-Paul",
    "Benoît", "Pie", "Grégoire", "Léon", "Clément", "Innocent", "Urbain", "Boniface",
    "Alexandre", "Paul", "Jules", "Sixte", "Pierre", "Nicolas", "Catherine", "Élisabeth",
    "Elisabeth", "Victoria", "George", "Georges", "Édouard", "Guillaume", "Frédéric", "Richard",
    "Jacques", "Robert", "Hugues", "Rodolphe", "Othon", "Albert", "Léopold", "Baudouin",
    "Ferdinand", "Ivan", "Lothaire", "Rainier", "Amédée", "Humbert", "Victor-Emmanuel",
    "Ramsès", "Ptolémée", "Mohammed", "Hassan", "Constantin", "Michel", "Christian", "Gustave",
    "Haakon", "Olav", "Harald", "Marguerite", "Juan Carlos", "Felipe", "Carlos", "Charles-Albert",
]
# Nouns after which a Roman numeral is a cardinal (chapitre IV, tome II, acte III)
ROMAN_CARDINAL_NOUNS = [
    "chapitre", "Chapitre", "tome", "Tome", "livre", "Livre", "acte", "Acte", "scène", "Scène",
    "partie", "Partie", "titre", "Titre", "article", "Article", "annexe", "Annexe", "volume",
    "Volume", "section", "Section", "classe", "Classe", "phase", "Phase", "niveau", "Niveau",
    "type", "Type", "groupe", "Groupe", "saison", "Saison", "épisode", "Épisode", "leçon",
    "Leçon", "chap.", "vol.", "t.", "art.",
]
# Abbreviations read as words: the written form, the words, and whether its dot may end a
# sentence (where a line ends or a capital follows); the others stand before what they count or
# name, and their dot never ends one
ABBREVIATION_WORDS = [
    ("p.", "page", False), ("pp.", "pages", False), ("chap.", "chapitre", False),
    ("vol.", "volume", False), ("t.", "tome", False), ("art.", "article", False),
    ("al.", "alinéa", False), ("fig.", "figure", False), ("env.", "environ", False),
    ("av.", "avenue", False), ("boul.", "boulevard", False), ("bd", "boulevard", False),
    ("bld", "boulevard", False), ("imp.", "impasse", False), ("all.", "allée", False),
    ("bât.", "bâtiment", False), ("Tél.", "Téléphone", False), ("tél.", "téléphone", False), ("etc.", "et cetera", True), ("c.-à-d.", "c'est-à-dire", False),
    ("cf.", "confer", False), ("Cf.", "Confer", False), ("ex.", "exemple", False),
    ("Ex.", "Exemple", False), ("p. ex.", "par exemple", False), ("P. ex.", "Par exemple", False),
    ("tab.", "tableau", False), ("Tab.", "Tableau", False), ("Fig.", "Figure", False),
    ("Chap.", "Chapitre", False), ("Vol.", "Volume", False), ("éd.", "édition", False),
    ("vs.", "contre", False),
]
# Saints before a name (St-Denis, Ste Anne)
SAINTS = [("St", "Saint"), ("Ste", "Sainte")]
# Signs between numbers
SIGN_WORDS = [("×", "fois"), ("·", "fois"), ("÷", "divisé par"), ("±", "plus ou moins"),
              ("≈", "environ"), ("≠", "différent de"), ("≤", "inférieur ou égal à"),
              ("≥", "supérieur ou égal à")]
# Time zones written before an offset (UTC+2)
TIME_ZONES = ["UTC", "GMT", "HNE", "HAE", "CET", "CEST", "HEC", "HAEC", "EST", "PST"]
# The codes of currencies read before an amount too, and with their subunit after one, by rules of
# their own; after an amount every other code is a unit
CODES_BEFORE = ["EUR", "USD", "CHF", "GBP", "JPY"]
# The scale words that a currency written after them takes "de" from (3 millions €)
SCALE_WORDS = ["millions", "milliards", "million", "milliard"]
# Days of the week, after which a day and a month without a year are a date (lundi 3/4)
WEEKDAYS = ["lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"]
# Words after which a day and a month without a year are a date (le 3/4, depuis le 14/7)
DATE_BEFORE = ["le", "Le", "du", "Du", "au", "Au"] + WEEKDAYS
# Words for number, after which groups parted by a slash are a code (n° 3/2024), no month of a year
NUMBER_WORDS = ["[nN]° ", "[nN]º ", "[nN]uméro "]
# Words of invoices and orders, after which groups of digits parted by a hyphen or a slash are the
# document's number (facture 2024-2025), not a range
INVOICE_WORDS = ["[fF]acture ", "[cC]ommande ", "[bB]on de commande ", "[dD]ossier "]

VULGAR = ["½", "⅓", "⅔", "¼", "¾", "⅕", "⅖", "⅗", "⅘", "⅙", "⅚", "⅐", "⅛", "⅜", "⅝", "⅞", "⅑",
          "⅒"]
FRACTION_SLASH = "⁄"
ROMAN_KINDS = [("I", "X{0,3}(?:IX|IV|V?I{1,3})"), ("V", "X{0,3}V"), ("X", "X{1,3}")]
ROMAN_CHARACTERS = "(?:" + "|".join(chr(c) for c in range(0x2160, 0x2180)) + ")+"
NOT_LETTER = "(?![A-Za-z]|" + "|".join(ACCENTED_LOWER) + "|É|È|À)"
NOT_AFTER_LETTER = "(?<![A-Za-z]|" + "|".join(ACCENTED_LOWER) + "|É|È|À)"
SENTENCE_ENDS = f"(?={B}*$|{B}*\\n|(?:{B})+(?:[A-Z]|É|À))"
UNIT_AFTER = "(?![A-Za-z0-9]|²|³|" + "|".join(ACCENTED_LOWER) + ")"
# A noun that is most likely feminine: one of the usual feminine nouns or endings
FEMININE_WORD = (f"(?!&&set:not_feminine&&(?!{LOWER}))(?:&&set:feminine_noun&&(?!{LOWER})|"
                 f"{LOWER}++(?<={'|'.join(FEMININE_ENDINGS)}))")


def escape(word):
    return word.replace(".", "\\.").replace("-", "\\-")


def de(words):
    """"de" or "d'" before `words`, as French elides it before a vowel or a mute h."""
    return "d'" if words[0] in "aeéèêiîoôuhy" and not words.startswith("ye") else "de "


def currency_words(code):
    return CURRENCY_WORDS[code]


# The article of one before a half, which the half's reading then lacks (une demi-heure)
ARTICLE_ONE = "(?<=(?<![A-Za-z])[Uu]n |(?<![A-Za-z])[Uu]ne )"


def fraction_rules(s):
    s.comment("""
Fractions: 2/3 (also with the fraction slash) and the fraction characters are read as fractions
(deux tiers, un quart, un demi) when the numerator is smaller than a denominator up to ten, or a
hundred or a thousand; over another denominator "sur" (15/20 is "quinze sur vingt"). Before a
unit a fraction counts it (un quart de litre, trois quarts d'heure) and a half is joined to it (un
demi-litre, une demi-heure, une demi-tasse; after un or une only "demi-"); a whole number before one is a mixed number (deux et
demi, trois et trois quarts), a half after its unit or noun (deux heures et demie, un litre et
demi). One rule for each way of writing them.""")
    forms = [v for v in VULGAR if v not in "¼½¾"]
    noun = f"({LOWER}+)"
    masculine = f"(&&set:half_noun&&)(?!{LOWER})"
    for number, kind in ((5, "/"), (33, "¼"), (34, "½"), (36, "¾"), (35, "forms"),
                         (24, FRACTION_SLASH)):
        over = None
        if kind in ("/", FRACTION_SLASH):
            # (a denominator of a thousand and more keeps its blanks, tried first: 1/10 000,
            # 1/2 000)
            small = (f"(?:[1-9][0-9]{{0,2}}{kind}[1-9][0-9]{{0,2}}(?:{B}[0-9]{{3}})+|"
                     + "|".join(f"{n}{kind}[{n + 1}-9]" for n in range(1, 9))
                     + f"|[1-9]{kind}10|[1-9][0-9]{{0,2}}{kind}(?:100|1000))(?![0-9]|[.,/][0-9])")
            fraction = f"((?<![0-9/.,]){small})"
            over = (f"(?<![0-9/.,])(?={proper_fraction(kind)})([1-9][0-9]{{0,2}}){kind}"
                    "([1-9][0-9]{0,3})")
            half = f"1{kind}2(?![0-9])"
            after_whole = B
        else:
            written = "|".join(forms) if kind == "forms" else kind
            fraction = f"({written})"
            half = "½" if kind == "½" else None
            after_whole = f"(?:{B}|(?={written}))"
        whole = f"(?<![0-9.,])([0-9]{{1,3}}){after_whole}"
        one = f"(?<![0-9.,])1{after_whole}"
        branches = []
        if half:
            branches += [
                (f"{one}{half}{BO}(&&set:unit_feminine&&){UNIT_AFTER}",
                 ["$1:une ", "$1:map:unit_one", "$1: et demie"]),
                (f"{one}{half}{BO}(&&set:unit_key&&){UNIT_AFTER}",
                 ["$1:un ", "$1:map:unit_one", "$1: et demi"]),
                (f"{one}{half}{B}(?={FEMININE_WORD}){noun}", ["$3:une ", "$3", "$3: et demie"]),
                (f"{one}{half}{B}{masculine}", ["$1:un ", "$1", "$1: et demi"]),
                (f"{whole}{half}{BO}(&&set:unit_feminine&&){UNIT_AFTER}",
                 ["Num2Cardinal($1)", "$2:map:unit", "$2: et demie"]),
                (f"{whole}{half}{BO}(&&set:unit_key&&){UNIT_AFTER}",
                 ["Num2Cardinal($1)", "$2:map:unit", "$2: et demi"]),
                (f"{whole}{half}{B}(?={FEMININE_WORD}){noun}",
                 ["Num2Cardinal($1)", "$4: ", "$4", "$4: et demie"]),
                (f"{whole}{half}{B}{masculine}",
                 ["Num2Cardinal($1)", "$2: ", "$2", "$2: et demi"]),
                (f"{whole}{half}", ["Num2Cardinal($1)", "$1: et demi"]),
                # (after its article the half is the noun's own: une 1/2 heure, un ½ litre)
                (f"{ARTICLE_ONE}{half}{BO}(&&set:unit_key&&){UNIT_AFTER}",
                 ["$1:demi-", "$1:map:unit_one"]),
                (f"{ARTICLE_ONE}{half}{B}{noun}", ["$1:demi-", "$1"]),
                (f"(?<![0-9/]){half}{BO}(&&set:unit_feminine&&){UNIT_AFTER}",
                 ["$1:une demi-", "$1:map:unit_one"]),
                (f"(?<![0-9/]){half}{BO}(&&set:unit_key&&){UNIT_AFTER}",
                 ["$1:un demi-", "$1:map:unit_one"]),
                (f"(?<![0-9/]){half}{B}(?={FEMININE_WORD}){noun}", ["$3:une demi-", "$3"]),
            ]
        halves = len(branches)
        branches += [
            (f"{whole}{fraction}{BO}(&&set:unit_key&&){UNIT_AFTER}",
             ["Num2Cardinal($1)", "$3:map:unit", "$3: et ", "Num2Fraction($2)"]),
            (f"{whole}{fraction}", ["Num2Cardinal($1)", "$1: et ", "Num2Fraction($2)"]),
            (f"{fraction}{BO}(&&set:unit_key&&){UNIT_AFTER}",
             ["Num2Fraction($1)", "$2:map:unit_of"]),
            (fraction, ["Num2Fraction($1)"]),
        ]
        if over:
            branches.append((over, ["Num2Cardinal($1)", "$2: sur ", "Num2Cardinal($2)"]))
        if number == 35:
            # the Roman numeral characters share the bytes of these: read here, as numbers
            branches.append((f"({ROMAN_CHARACTERS})", ["Roman2Cardinal($1)"]))
        if half:
            # (a half after a number or before a noun, in a rule of its own, which wins over the
            # other where both read the same: the groups of both do not fit in one)
            s.merged(number, branches[:halves])
            branches = branches[halves:]
            number += 100
        s.merged(number, branches)


def money_branches(writings, after=True):
    """The branches that read an amount with a currency of `writings` after it (when `after`) and
    before it: one with the singular, whole millions with "de" (deux millions de dollars), cents
    after "et" (un cent for 01), none where they are 00, any other fraction as a number. Before the
    amount the cents may follow a point, as English writes them ($4.50). An amount ending in one
    (not eleven, seventy-one, ninety-one) is feminine before a feminine currency (vingt-et-une
    livres): a group of its own, looked at around the amount, says so (a group of no text would
    take no part)."""
    end = "(?![0-9]|[.,][0-9])"
    one_end = f"(?![0-9]|[.,'’][0-9]|{B}[0-9]{{3}}(?![0-9]))"
    amount = "&&set:amount&&"                  # one group
    decimal = "(&&set:amount&&,[0-9]+)"        # two groups, the first the whole decimal
    cent = ",01(?![0-9])"
    cents = ",((?!00)[0-9]{2})(?![0-9])"
    point_cents = "[.,]((?!00)[0-9]{2})(?![0-9])(?!\\.[0-9])"
    whole = "(?:,00|\\.(?:–|-)(?![0-9]))?"
    cents_writings = [w for w, c in writings if currency_words(c)[3]]
    feminine = [w for w, c in writings if currency_words(c)[0] == "f"]
    feminine = trie_pattern(feminine) if feminine else ""
    ends_in_one = "(?<=1)(?<![179]1)"

    def one_after(rest):
        # (one group, the amount's last digit, or none where no currency of `writings` is
        # feminine)
        return (f"(?:(?<![179]1)(?<=(1))(?={rest}{BO}(?:{feminine}){NOT_LETTER}))?" if feminine
                else "")
    # before the amount: its digits, in groups of three, ending in one
    digits_one = (f"-?[0-9]{{1,3}}(?:(?:{B}|[.'’])[0-9]{{3}})*+{ends_in_one}"
                  f"(?![0-9]|(?:{B}|[.'’])[0-9]{{3}}(?![0-9]))")
    one_before = f"(?:(?=({feminine}){BO}{digits_one}))?" if feminine else ""
    k = 1 if feminine else 0                   # the groups of one_after() and one_before
    branches = []
    if after:
        written = "(" + code_trie([w for w, _ in writings]) + ")"
        tail = f"{BO}{written}{NOT_LETTER}"
        if cents_writings:
            written_cents = "(" + code_trie(cents_writings) + ")"
            tail_cents = f"{BO}{written_cents}{NOT_LETTER}"
            branches += [
                (f"(?<![0-9])0{cent}{tail_cents}", ["$1:map:cents_one"]),
                (f"(?<![0-9])0{cents}{tail_cents}", ["Num2Cardinal($1)", "$2:map:cents"]),
                (f"(?<![0-9])1{cent}{tail_cents}",
                 ["$1:map:currency_one", "$1:map:cents_one_after"]),
                (f"(?<![0-9])1{cents}{tail_cents}",
                 ["$2:map:currency_one", "$1: et ", "Num2Cardinal($1)", "$2:map:cents"]),
                (f"{amount}{one_after(cent)}{cent}{tail_cents}",
                 ["Num2Cardinal($1)"] + (["$2:e"] if k else [])
                 + [f"${2 + k}:map:currency", f"${2 + k}:map:cents_one_after"]),
                (f"{amount}{one_after(cents.replace('(', '(?:', 1))}{cents}{tail_cents}",
                 ["Num2Cardinal($1)"] + (["$2:e"] if k else [])
                 + [f"${3 + k}:map:currency", f"${2 + k}: et ", f"Num2Cardinal(${2 + k})",
                    f"${3 + k}:map:cents"]),
            ]
        branches += [
            (f"(&&set:amount&&(?:,[0-9]+)?){B}({'|'.join(SCALE_WORDS)}){tail}",
             ["Num2Cardinal($1)", "$3: ", "$3", "$4:map:currency_de"]),
            (f"(?<![0-9])1{whole}{one_end}{tail}", ["$1:map:currency_one"]),
            (f"&&set:millions&&{whole}{end}{tail}", ["Num2Cardinal($1)", "$2:map:currency_de"]),
            (f"{amount}{one_after(whole + end)}{whole}{end}{tail}",
             ["Num2Cardinal($1)"] + (["$2:e"] if k else []) + [f"${2 + k}:map:currency"]),
            (f"{decimal}{end}{tail}", ["Num2Cardinal($1)", "$3:map:currency"]),
        ]
    written = "(" + code_trie([w for w, _ in writings]) + ")"
    branches.append((f"{written}{BO}(?<![0-9])1{whole}{one_end}", ["$1:map:currency_one"]))
    if cents_writings:
        written_cents = "(" + code_trie(cents_writings) + ")"
        branches += [
            (f"{written_cents}{BO}(?<![0-9])1{point_cents}",
             ["$1:map:currency_one", "$2: et ", "Num2Cardinal($2)", "$1:map:cents"]),
            (f"{one_before}{written_cents}{BO}{amount}{point_cents}",
             ["Num2Cardinal($" + str(2 + k) + ")"] + (["$1:e"] if k else [])
             + [f"${1 + k}:map:currency", f"${3 + k}: et ", f"Num2Cardinal(${3 + k})",
                f"${1 + k}:map:cents"]),
        ]
    branches += [
        (f"{one_before}{written}{BO}{amount}{whole}{end}(?!{B}[0-9]{{3}}(?![0-9]))",
         ["Num2Cardinal($" + str(2 + k) + ")"] + (["$1:e"] if k else [])
         + [f"${1 + k}:map:currency"]),
        (f"{written}{BO}{decimal}{end}", ["Num2Cardinal($2)", "$1:map:currency"]),
    ]
    return branches


def money_guard(writings, after=True):
    """Looked at before the branches of money_branches(): the currency right after the characters
    of an amount, or an amount right after it, so that a place is passed over at once. (The
    writings without the letters around a code, which the branches look at: a look at the letters
    before each letter of a text would cost more than the branches tried after a code.)"""
    written = trie_pattern([w for w, _ in writings])
    run = f"-?[0-9](?:[0-9.,'-]|’|–|{B})*+(?:(?:{'|'.join(SCALE_WORDS)}){BO})?"
    return ("(?:" + (f"(?<![0-9])(?={run}{written})|" if after else "")
            + f"(?={written}{BO}-?[0-9]))")


def money_rules(s):
    s.comment("""
Money in other currencies than the euro, written with a sign before the amount or after it, glued
or after a blank: one is "un" or "une" with the singular, whole millions take "de" (deux millions
de dollars), any other amount the plural; the subunit is read after "et" (douze dollars et
cinquante cents), none where it is 00; any other fraction, and the fraction of a currency without
a subunit, as a number. Before the amount the cents may follow a point ($4.50, CHF 12.50). One
rule for each sign (for the dollar's writings), and for each of the codes written most (EUR, USD,
CHF, GBP, JPY: 12,50 USD is "douze dollars et cinquante cents"), so that a text without one is not
searched for it; after the amount other codes are units. After millions or milliards written as words the currency takes "de"
(3 millions € is "trois millions d'euros").""")
    writings = currencies.writings(list(CURRENCY_WORDS))
    groups = [[(w, c) for w, c in writings if "$" in w]]
    groups += [[(w, c) for w, c in writings if w[-1] == sign] for sign in "£¥"]
    # (the signs of U+20A0 on: one rule, that needs their first two bytes, which French texts
    # hold only in the euro's sign; their third bytes are also those of é, ô, ù ...)
    groups.append([(w, c) for w, c in writings if len(w) == 1 and "\u20a0" <= w <= "\u20cf"])
    for number, group in zip((22, 23, 25, 26), groups):
        s.merged(number, money_branches(group), prefix=money_guard(group))
    for number, code in zip((37, 38, 39, 41, 42), CODES_BEFORE):
        group = [(code, currencies.code_of(code))]
        s.merged(number, money_branches(group), prefix=money_guard(group))


def roman_rules(s):
    s.comment("""
Roman numerals: a ruler's number after the name is a cardinal (Louis quatorze), the first
"premier" (François Ier, François I); after chapitre, tome, acte and the like a cardinal
(chapitre quatre); with its ending an ordinal (XXIe siècle, above); the Roman numeral characters
are numbers wherever they stand. A word that only looks like a Roman numeral stays a word. A match
is the numeral, the words before it looked behind for; one rule for the numerals with each letter
(I, V, X).""")
    after_name = "(?<=" + "|".join(f"{n} " for n in REGNAL_NAMES) + ")"
    after_noun = "(?<=" + "|".join(f"{escape(n)} " for n in ROMAN_CARDINAL_NOUNS) + ")"
    for number, (letter, numeral) in zip((43, 44, 45), ROMAN_KINDS):
        branches = []
        if letter == "I":
            branches.append((f"{after_name}(I){NOT_LETTER}", ["$1:premier"]))
        branches += [
            (f"{after_name}({numeral}){NOT_LETTER}", ["Roman2Cardinal($1)"]),
            (f"{after_noun}({numeral}){NOT_LETTER}", ["Roman2Cardinal($1)"]),
        ]
        s.merged(number, branches, prefix="(?<![A-Za-z])(?=[XVI]+(?![A-Za-z]))")


def abbreviation_rules_more(s):
    s.comment("""
Abbreviations of references and addresses read as words; their dot ends no sentence, but for
those that may stand last (etc., s.), where a line ends or a capital follows: p. 12 is "page
douze", 5 av. Foch "cinq avenue Foch", XIXe s. "dix-neuvième siècle"; St, Ste before a name are
Saint, Sainte (St-Denis)""")
    never = [a for a, _, ends in ABBREVIATION_WORDS
             if not ends and "." in a and "-" not in a and " " not in a]
    # (those written with a hyphen or in two words, p. ex., are read wherever they stand)
    joined = [a for a, _, _ in ABBREVIATION_WORDS if "-" in a or " " in a]
    may_end = [a for a, _, ends in ABBREVIATION_WORDS if ends and "." in a]

    def alternation(words):
        return "(" + trie_pattern(words) + ")"
    s.merged(46, [
        (f"(?<![A-Za-z]){alternation(may_end)}{SENTENCE_ENDS}", ["$1:map:abbreviation", "$1:."]),
        (f"(?<![A-Za-z]){alternation(may_end)}", ["$1:map:abbreviation"]),
        (f"(?<![A-Za-z]){alternation(never)}(?={B}(?:[0-9A-Z+]|É)|{BO}:|-)",
         ["$1:map:abbreviation"]),
        (f"(?<![A-Za-z]){alternation(joined)}", ["$1:map:abbreviation"]),
        (f"(?<=[IVX]e |[0-9]e )(s)\\.{SENTENCE_ENDS}", ["$1:siècle", "$1:."]),
        (f"(?<=[IVX]e |[0-9]e )(s)\\.", ["$1:siècle"]),
    ])
    s.merged(47, [(f"(?<![A-Za-z])({w})(?=(?:-|{B})(?:[A-Z]|É))", [f"$1:{said}"])
                  for w, said in sorted(SAINTS, key=lambda x: -len(x[0]))])


def sign_rules(s):
    """The rules of the signs between numbers; returns the branches of the hyphen, which the rule
    of ranges reads."""
    s.comment("""
Signs between numbers: 7 × 6 = 42 is "sept fois six égale quarante-deux"; + is "plus" (also in a
time zone's offset: UTC+2 is "UTC plus deux"). One rule for each sign; the x between numbers is
read with the ordinals, the x between a unit after a number and a number with the units (3 m x
4 m is "trois mètres fois quatre mètres").""")
    groups = {}
    for sign, _ in SIGN_WORDS:
        groups.setdefault(sign.encode()[:-1] if len(sign.encode()) > 2 else sign, []).append(sign)
    for number, group in zip((57, 58, 59, 60, 61), groups.values()):
        s.rule(number, "(" + "|".join(
            f"(?<=[0-9]|[0-9] ){g}(?= ?[0-9])" if g == "·" else g for g in group) + ")",
               "$1:map:sign")
    after_zone = "(?<=" + "|".join(f"{z}{b}" for z in TIME_ZONES for b in ("", " ")) + ")"
    s.rule(62, "(?<=[0-9]|[0-9] )(=)(?= ?[-−]?[0-9])", "$1:égale")
    s.merged(63, [
        ("(?<=[0-9] )(\\+)(?= [0-9])", ["$1:plus"]),
        ("(?<=[0-9])(\\+)(?=[0-9])", ["$1:plus"]),
        (f"{after_zone}(\\+)(?= ?[0-9])", ["$1:plus"]),
    ])
    sum_after = f"(?={B}[0-9]+(?:,[0-9]+)?(?:{B}[-+×÷·*/]{B}[0-9]+(?:,[0-9]+)?)*{BO}=)"
    not_phone = "".join(f"(?<!(?<![0-9])0[0-9]{{{k}}} )" for k in range(0, 5))
    return [
        (f"{after_zone}(-)(?= ?[0-9])", ["$1:moins"]),
        (f"(?<=[0-9] )(-){sum_after}", ["$1:moins"]),
        (f"(?<=[0-9] ){not_phone}(-)(?= [0-9]{{1,4}}(?:[.:,h][0-9]+)?(?![0-9]|{BO}[-+=]))",
         ["$1:à"]),
    ]


def slash_date_rules(s):
    s.comment("""
Dates written with slashes but for those with the day, the month and four digits of the year
(above): a day and a month after le, du, au or a weekday (le 3/4 is "le trois avril"), a year of
two digits (31/01/27), a month of a year (03/2027), and 2027/01/09 from the year""")
    day = "(?:(0?1)|(0?[1-9]|[12][0-9]|3[01]))"
    month = "(0?[1-9]|1[0-2])"
    end = "(?![0-9]|[./][0-9])"
    context = "(?<=" + "|".join(f"(?<![A-Za-z]){w} " for w in DATE_BEFORE) + ")"
    s.merged(49, [
        (f"{day}/{month}/([0-9]{{2}}){end}",
         ["$1:map:premier", "Num2Cardinal($2)", "$3: ", "$3:map:month", "$3: ",
          "Num2Cardinal($4)"]),
        (f"{context}{day}/{month}{end}",
         ["$1:map:premier", "Num2Cardinal($2)", "$3: ", "$3:map:month"]),
        (f"([12][0-9]{{3}})/{month}/{day}{end}",
         ["$3:map:premier", "Num2Cardinal($4)", "$2: ", "$2:map:month", "$2: ",
          "Num2Cardinal($1)"]),
        # (not after a word for number: n° 3/2024 is a code)
        ("".join(f"(?<!{w})" for w in NUMBER_WORDS) + f"{month}/((?:1[89]|20)[0-9]{{2}}){end}",
         ["$1:map:month", "$1: ", "Num2Cardinal($2)"]),
    ], prefix="(?<![0-9./-])(?=[0-9]{1,4}/)")


def duration_rule(s):
    s.comment("""
Durations written h:mm:ss (2:11:45 is "deux heures onze minutes et quarante-cinq secondes"),
mm:ss before min and h:mm before h; a time with its seconds; the units are feminine (une heure,
vingt-et-une minutes)""")
    end = "(?![0-9]|[:.,][0-9])"

    def count(digits):
        # one; one after twenty, thirty ... (-et-une); any other count but none: three groups
        return f"(?:(0?1)|([2-5]1)|(?!0?0(?![0-9]))({digits})|0?0)"

    def words(k, one, many, lead):
        # (each group's terms before the next group's: a term of a group after the last one
        # that took part ends the terms)
        return ([f"${k}:{lead}{one}"] + ([f"${k + 1}:{lead}"] if lead else [])
                + [f"Num2Cardinal(${k + 1})", f"${k + 1}:e {many}"]
                + ([f"${k + 2}:{lead}"] if lead else [])
                + [f"Num2Cardinal(${k + 2})", f"${k + 2}: {many}"])
    hours = count("[0-9]{1,2}")
    sixty = count("[0-5][0-9]")
    seconds = sixty[:-len("|0?0)")] + "|(0?0))"
    hour_words = ("une heure", "heures")
    minute_words = ("une minute", "minutes")
    second_words = ("une seconde", "secondes")
    s.merged(52, [
        # no hours and no minutes, or no minutes before min: the seconds alone, none of them
        # "zéro seconde"; no hours and no minutes before h, "zéro heure"
        (f"0?0:0?0:{seconds}{end}", words(1, *second_words, "") + ["$4:zéro seconde"]),
        (f"0?0:{seconds}{B}min\\.?{NOT_LETTER}", words(1, *second_words, "") + ["$4:zéro seconde"]),
        (f"(0?0):0?0{B}h{NOT_LETTER}", ["$1:zéro heure"]),
        (f"{hours}:{sixty}:{sixty}{end}",
         words(1, *hour_words, "") + words(4, *minute_words, " ")
         + words(7, *second_words, " et ")),
        (f"{hours}:{sixty}{B}min\\.?{NOT_LETTER}",
         words(1, *minute_words, "") + words(4, *second_words, " et ")),
        (f"{hours}:{sixty}{B}h{NOT_LETTER}",
         words(1, *hour_words, "") + words(4, *minute_words, " ")),
    ], prefix="(?<![0-9:.,])(?=[0-9]{1,2}:[0-9]{2}(?::[0-9]|" + B + "(?:min|h)))")


def any_number_rule(s):
    s.comment("""
Any other run of digits. Digits after letters are read apart from them (AF1234 is "AF mille deux
cent trente-quatre", A4 "A quatre"); digits before a letter, with the ordinals above.""")
    s.merged(90, [
        ("(?<=[A-Za-z])([0-9]+(?:,[0-9]+)?)", ["$1: ", "Num2Cardinal($1)"]),
        (f"({SIGN}[0-9]+(?:,[0-9]+)?)", ["Num2Cardinal($1)"]),
    ])


def rules(s):
    feminine_rule(s)
    s.comment("Thousands grouped by blanks, by apostrophes, by points")
    # (a number of groups never starts with a zero: 0 800 123 456 is a telephone number)
    s.rule(8, f"(?<![0-9])({SIGN}(?!0)[0-9]{{1,3}}+(?:(?:(?:{B}|'|’)[0-9]{{3}})+|(?:\\.[0-9]{{3}})+)"
           "(?:,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    phone_rules(s)
    s.comment("Percentages")
    s.rule(10, f"(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ pour cent")
    abbreviation_rules(s)
    abbreviation_rules_more(s)
    fraction_rules(s)
    euro_rules(s)
    money_rules(s)
    hyphen = sign_rules(s)
    roman_rules(s)
    ordinal_and_date_rules(s)
    slash_date_rules(s)
    time_rules(s, hyphen)
    duration_rule(s)
    unit_rule(s)
    any_number_rule(s)


def month_map():
    entries = []
    for n, name in enumerate(MONTHS, start=1):
        entries += [f"{n}|||{name}", f"0{n}|||{name}"] if n < 10 else [f"{n}|||{name}"]
    return entries


@say_as.adding("french")
def text():
    s = Source(HEADER)
    s.declare("map", """
; Month names by number; the hours that are not "N heures"
month
hour
; The hours of the twelve-hour clock but twelve, and the part of the day that each hour falls in,
; before noon and after
hours
period_am
period_pm
; The first day of a month; ordinals written with letters (1er, 2nde, Ier)
premier
ordinal_word
; Units and currencies written as letters: the noun after two and more, and below two; below
; two after a fraction (un quart de litre)
unit
unit_one
unit_of
; after whole millions (deux millions de kilomètres)
unit_de
; Currencies by sign or code: after any amount, after one, after whole millions; their subunit
; after any amount, after one (with "et" and without)
currency
currency_one
currency_de
cents
cents_one_after
cents_one
; Abbreviations and signs read as words
abbreviation
sign""")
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
; The units written as letters; those whose noun is feminine; feminine nouns beside those of the
; usual endings (-tion, -té, ...), and nouns in those endings that are not
unit_key
unit_feminine
feminine_noun
not_feminine
; The masculine nouns a half follows
half_noun""")
    rules(s)
    s.entries("map", "month", month_map())
    s.entries("map", "premier", ["1|||premier", "01|||premier"])
    s.entries("map", "ordinal_word", [f"{k}|||{w}" for k, w in ORDINAL_WORDS])
    s.entries("map", "hour", [f"{k}|||{w}" for k, w in HOURS])
    s.entries("map", "hours", [f"{k}|||{n}" for h, n in enumerate(
        ["une heure"] + [f"{n} heures" for n in ["deux", "trois", "quatre", "cinq", "six", "sept",
                                                 "huit", "neuf", "dix", "onze"]], 1)
        for k in ([str(h), f"0{h}"] if h < 10 else [str(h)])])
    s.entries("map", "period_am", periods(PERIODS_AM))
    s.entries("map", "period_pm", periods(PERIODS_PM))
    s.entries("map", "unit", [f"{k}||| {plural}" for k, _, _, plural in UNITS])
    s.entries("map", "unit_one", [f"{k}|||{one}" for k, _, one, _ in UNITS])
    s.entries("map", "unit_of", [f"{k}||| {de(one)}{one}".replace("' ", "'") for k, _, one, _ in UNITS])
    s.entries("map", "unit_de", [f"{k}||| {de(plural)}{plural}".replace("' ", "'")
                                 for k, _, _, plural in UNITS])
    writings = currencies.writings(list(CURRENCY_WORDS))
    words = CURRENCY_WORDS
    s.entries("map", "currency", [f"{w}||| {words[c][2]}" for w, c in writings])
    s.entries("map", "currency_one", [f"{w}|||{'une' if words[c][0] == 'f' else 'un'} {words[c][1]}"
                                      for w, c in writings])
    s.entries("map", "currency_de", [f"{w}||| {de(words[c][2])}{words[c][2]}".replace("' ", "'")
                                     for w, c in writings])
    with_cents = [(w, c) for w, c in writings if words[c][3]]
    s.entries("map", "cents", [f"{w}||| {words[c][4]}" for w, c in with_cents])
    s.entries("map", "cents_one_after", [f"{w}||| et un {words[c][3]}" for w, c in with_cents])
    s.entries("map", "cents_one", [f"{w}|||un {words[c][3]}" for w, c in with_cents])
    s.entries("map", "abbreviation", [f"{w}|||{said}" for w, said, _ in ABBREVIATION_WORDS])
    s.entries("map", "sign", [f"{sign}|||{said}" for sign, said in SIGN_WORDS])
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
    # one trie, so that a search tries each first letter once
    s.entries("set", "unit_key", [trie_pattern([k for k, *_ in UNITS])])
    s.entries("set", "unit_feminine", [k for k, g, *_ in UNITS if g == "f"])
    s.entries("set", "feminine_noun", FEMININE_NOUNS)
    s.entries("set", "not_feminine", NOT_FEMININE)
    s.entries("set", "half_noun", [trie_pattern(sorted(set(HALF_NOUNS)))])
    return s.text()


def more_units():
    """The currencies' codes that the table above lacks, and the scale words written short, as
    units."""
    extra = [(w, CURRENCY_WORDS[c][0], CURRENCY_WORDS[c][1], CURRENCY_WORDS[c][2])
             for w, c in currencies.writings(list(CURRENCY_WORDS))
             if (w.isascii() or w == "zł") and w.isalpha() and w not in [u[0] for u in UNITS]]
    extra += [(key, "m", one, many) for key, one, many in SCALES]
    return extra


UNITS = UNITS + more_units()
