"""Writes german.tnrules."""
from . import say_as
from . import B, BLANKS, BO, code_trie, count_groups, merge, periods, proper_fraction, renumber, trie_pattern
from . import CLOCK_H_END, added_time, code_branch, twelve_hour
from . import currencies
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
# The words above that are prepositions without an article
PREPOSITIONS = ["ab", "seit", "bis", "von", "vor", "nach", "gegen"]
# Prepositions that ask the dative of a unit or of one (nach einer Stunde, mit fünf Metern)
DATIVE = ["mit", "nach", "von", "aus", "bei", "seit", "zu", "vor", "in"]
# Words after which a number is a telephone number, each alone, with a colon, a dot or both
PHONE_WORDS = ["Tel", "Telefon", "Fax", "Mobil", "Handy"]

MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
          "Oktober", "November", "Dezember"]
MONTH_ABBREVIATIONS = [("Jan.", 1), ("Feb.", 2), ("Febr.", 2), ("Aug.", 8), ("Sept.", 9),
                       ("Sep.", 9), ("Okt.", 10), ("Nov.", 11), ("Dez.", 12)]
# The part of the day of each hour of the twelve-hour clock, before noon and after: (first hour,
# last hour, words)
PERIODS_AM = [(12, 12, "nachts"), (1, 4, "nachts"), (5, 9, "morgens"), (10, 11, "vormittags")]
PERIODS_PM = [(12, 12, "mittags"), (1, 5, "nachmittags"), (6, 10, "abends"), (11, 11, "nachts")]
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
    ("OG", "n"), ("UG", "n"), ("Stockwerk", "n"), ("Buch", "n"), ("Programm", "n"), ("Gebot", "n"),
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
    ("‰", "n", "Promille", "Promille", None),
    ("μm", "m", "Mikrometer", "Mikrometer", "Mikrometern"),
    ("µm", "m", "Mikrometer", "Mikrometer", "Mikrometern"),
    ("nm", "m", "Nanometer", "Nanometer", "Nanometern"),
    ("μg", "n", "Mikrogramm", "Mikrogramm", None),
    ("µg", "n", "Mikrogramm", "Mikrogramm", None),
    ("ms", "f", "Millisekunde", "Millisekunden", None),
    ("mAh", "f", "Milliamperestunde", "Milliamperestunden", None),
    ("mA", "n", "Milliampere", "Milliampere", None),
    ("Wh", "f", "Wattstunde", "Wattstunden", None),
    ("GW", "n", "Gigawatt", "Gigawatt", None),
    ("TB", "n", "Terabyte", "Terabyte", None),
    ("kB", "n", "Kilobyte", "Kilobyte", None),
    ("KB", "n", "Kilobyte", "Kilobyte", None),
    ("Hz", "n", "Hertz", "Hertz", None),
    ("kHz", "n", "Kilohertz", "Kilohertz", None),
    ("MHz", "n", "Megahertz", "Megahertz", None),
    ("GHz", "n", "Gigahertz", "Gigahertz", None),
    ("dB", "n", "Dezibel", "Dezibel", None),
    ("kcal", "f", "Kilokalorie", "Kilokalorien", None),
    ("kJ", "n", "Kilojoule", "Kilojoule", None),
    ("mph", "f", "Meile pro Stunde", "Meilen pro Stunde", None),
    ("ft", "m", "Fuß", "Fuß", None), ("lb", "n", "Pfund", "Pfund", None),
    ("lbs", "n", "Pfund", "Pfund", None), ("oz", "f", "Unze", "Unzen", None),
    ("yd", "n", "Yard", "Yards", None),
    ("MB/s", "n", "Megabyte pro Sekunde", "Megabyte pro Sekunde", None),
    ("GB/s", "n", "Gigabyte pro Sekunde", "Gigabyte pro Sekunde", None),
    ("kB/s", "n", "Kilobyte pro Sekunde", "Kilobyte pro Sekunde", None),
    ("Mbit/s", "n", "Megabit pro Sekunde", "Megabit pro Sekunde", None),
    ("Gbit/s", "n", "Gigabit pro Sekunde", "Gigabit pro Sekunde", None),
    ("kbit/s", "n", "Kilobit pro Sekunde", "Kilobit pro Sekunde", None),
    ("Mbps", "n", "Megabit pro Sekunde", "Megabit pro Sekunde", None),
    ("Mbit", "n", "Megabit", "Megabit", None),
    ("Gbit", "n", "Gigabit", "Gigabit", None),
    ("GiB", "n", "Gibibyte", "Gibibyte", None),
    ("MiB", "n", "Mebibyte", "Mebibyte", None),
    ("ct", "m", "Cent", "Cent", None),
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

# --- What the rules about other kinds of numbers read ---

# The currencies German texts write by sign or code: gender, the singular after "ein", the plural,
# and the subunit's singular and plural (none where amounts are not written with one). The euro's
# sign and code are read by the rules of the euro above.
CURRENCY_WORDS = {
    "USD": ("m", "Dollar", "Dollar", "Cent", "Cent"),
    "GBP": ("n", "Pfund", "Pfund", "Penny", "Pence"),
    "JPY": ("m", "Yen", "Yen", None, None),
    "CNY": ("m", "Yuan", "Yuan", None, None),
    "CHF": ("m", "Franken", "Franken", "Rappen", "Rappen"),
    "BRL": ("m", "Real", "Real", "Centavo", "Centavos"),
    "KRW": ("m", "Won", "Won", None, None),
    "VND": ("m", "Dong", "Dong", None, None),
    "PHP": ("m", "philippinischer Peso", "philippinische Pesos", "Centavo", "Centavos"),
    "INR": ("f", "Rupie", "Rupien", "Paisa", "Paise"),
    "TRY": ("f", "türkische Lira", "türkische Lira", "Kurus", "Kurus"),
    "PLN": ("m", "Zloty", "Zloty", "Groszy", "Groszy"),
    "RUB": ("m", "Rubel", "Rubel", "Kopeke", "Kopeken"),
    "UAH": ("f", "Hrywnja", "Hrywnja", "Kopeke", "Kopeken"),
    "THB": ("m", "Baht", "Baht", "Satang", "Satang"),
    "IDR": ("f", "Rupiah", "Rupiah", None, None),
    "MYR": ("m", "Ringgit", "Ringgit", "Sen", "Sen"),
    "SGD": ("m", "Singapur-Dollar", "Singapur-Dollar", "Cent", "Cent"),
    "HKD": ("m", "Hongkong-Dollar", "Hongkong-Dollar", "Cent", "Cent"),
    "CAD": ("m", "kanadischer Dollar", "kanadische Dollar", "Cent", "Cent"),
    "AUD": ("m", "australischer Dollar", "australische Dollar", "Cent", "Cent"),
    "MXN": ("m", "mexikanischer Peso", "mexikanische Pesos", "Centavo", "Centavos"),
    "ARS": ("m", "argentinischer Peso", "argentinische Pesos", "Centavo", "Centavos"),
    "SEK": ("f", "schwedische Krone", "schwedische Kronen", "Öre", "Öre"),
    "NOK": ("f", "norwegische Krone", "norwegische Kronen", "Öre", "Öre"),
    "DKK": ("f", "dänische Krone", "dänische Kronen", "Öre", "Öre"),
    "SAR": ("m", "Saudi-Riyal", "Saudi-Riyal", "Halala", "Halalas"),
    "AED": ("m", "Dirham", "Dirham", "Fils", "Fils"),
    "EGP": ("n", "ägyptisches Pfund", "ägyptische Pfund", "Piaster", "Piaster"),
}
EURO = ("m", "Euro", "Euro", "Cent", "Cent")
# Scale words written short after an amount, as units: gender, the singular and the plural; and
# the currencies that are written after them (3 Mrd. €)
SCALES = [("Mio.", "f", "Million", "Millionen"), ("Mio", "f", "Million", "Millionen"),
          ("Mrd.", "f", "Milliarde", "Milliarden"), ("Mrd", "f", "Milliarde", "Milliarden"),
          ("Mia.", "f", "Milliarde", "Milliarden"), ("Tsd.", "n", "tausend", "tausend")]
SCALE_CURRENCIES = ["€", "EUR", "$", "US$", "USD", "£", "CHF", "Fr."]

# Names of rulers and popes, who are counted with an ordinal after their name (Ludwig XIV. is
# Ludwig der Vierzehnte), and the titles that stand before them
# Queens' names: their number is feminine (Elisabeth die Zweite, unter Elisabeth der Zweiten)
REGNAL_NAMES_FEMALE = ["Elisabeth", "Katharina", "Maria", "Maria Theresia", "Anna", "Viktoria",
                       "Christina", "Margarete", "Johanna", "Isabella", "Beatrix", "Juliana",
                       "Wilhelmina", "Luise", "Margrethe"]
REGNAL_NAMES = [
    "Ludwig", "Karl", "Friedrich", "Wilhelm", "Heinrich", "Otto", "Johannes", "Johann", "Paul",
    "Johannes Paul", "Pius", "Benedikt", "Leo", "Gregor", "Innozenz", "Klemens", "Clemens",
    "Urban", "Bonifatius", "Alexander", "Nikolaus", "Peter", "Iwan", "Elisabeth", "Katharina",
    "Georg", "Eduard", "Richard", "Philipp", "Maximilian", "Ferdinand", "Franz", "Joseph",
    "Josef", "Rudolf", "Albrecht", "Sigismund", "Konrad", "Lothar", "Leopold", "Gustav",
    "Christian", "Napoleon", "Jakob", "Wenzel", "Ramses", "August", "Sixtus", "Julius",
    "Hadrian", "Martin", "Eugen", "Stephan", "Harald", "Olaf", "Haakon", "Margarethe",
    "Viktoria", "Victoria", "Maria", "Felipe", "Juan Carlos", "Carl Gustaf", "Albert",
    "Rainier", "Michael", "Konstantin", "Ptolemaios", "Thutmosis", "Amenophis", "Sesostris",
]
REGNAL_TITLES = ["Papst", "Kaiser", "Kaiserin", "König", "Königin", "Zar", "Zarin", "Herzog",
                 "Herzogin", "Fürst", "Fürstin", "Graf", "Prinz", "Kurfürst", "Pharao", "Sultan"]
# Prepositions before a ruler's name that ask the dative (unter Ludwig dem Vierzehnten) and the
# accusative (für Ludwig den Vierzehnten)
REGNAL_DATIVE = ["unter", "von", "mit", "bei", "nach", "zu", "seit", "aus", "vor", "neben"]
REGNAL_ACCUSATIVE = ["für", "gegen", "durch", "ohne", "um", "über"]
# Nouns after which a Roman numeral is a cardinal (Kapitel IV, Teil II, Band III)
ROMAN_CARDINAL_NOUNS = [
    "Kapitel", "Kap.", "Teil", "Band", "Bd.", "Abschnitt", "Artikel", "Art.", "Anlage", "Anhang",
    "Akt", "Szene", "Buch", "Klasse", "Stufe", "Phase", "Gruppe", "Typ", "Folge", "Staffel",
    "Titel", "Tafel", "Tabelle", "Tab.", "Abbildung", "Abb.", "Absatz", "Abs.", "Paragraph",
    "Paragraf", "Tabelle", "Level", "Division", "Liga", "Vaticanum", "Korps", "Armee", "Nr.",
    "Nummer",
]

# Abbreviations read as their words: the written form, the words, and whether its dot may end a
# sentence (where a line ends or a capital follows it); the others stand before what they count
# or name, and their dot never ends one.
ABBREVIATION_WORDS = [
    ("Nr.", "Nummer", False), ("Az.", "Aktenzeichen", False), ("Abs.", "Absatz", False),
    ("Str.", "Straße", True),
    ("Jh.", "Jahrhundert", True), ("Jhd.", "Jahrhundert", True), ("Jhdt.", "Jahrhundert", True),
    ("Bd.", "Band", False), ("Kap.", "Kapitel", False), ("Art.", "Artikel", False),
    ("Abb.", "Abbildung", False), ("Tab.", "Tabelle", False), ("Ziff.", "Ziffer", False),
    ("Hbf.", "Hauptbahnhof", True), ("Pl.", "Platz", False),
    ("v. Chr.", "vor Christus", True), ("n. Chr.", "nach Christus", True),
    # before an amount, a noun or a clause: never last
    ("inkl.", "inklusive", False), ("Inkl.", "Inklusive", False), ("exkl.", "exklusive", False),
    ("zzgl.", "zuzüglich", False), ("Zzgl.", "Zuzüglich", False), ("ca.", "circa", False),
    ("Ca.", "Circa", False), ("bzw.", "beziehungsweise", False), ("ggf.", "gegebenenfalls", False),
    ("Ggf.", "Gegebenenfalls", False), ("evtl.", "eventuell", False), ("Evtl.", "Eventuell", False),
    ("vgl.", "vergleiche", False), ("Vgl.", "Vergleiche", False),
    ("bspw.", "beispielsweise", False), ("Bspw.", "Beispielsweise", False),
    ("insb.", "insbesondere", False), ("Insb.", "Insbesondere", False),
    ("d. h.", "das heißt", False), ("D. h.", "Das heißt", False),
    ("u. a.", "unter anderem", False), ("U. a.", "Unter anderem", False),
    ("Tel.", "Telefon", False), ("Bsp.", "Beispiel", False), ("Anm.", "Anmerkung", False),
    ("Fig.", "Figur", False), ("Aufl.", "Auflage", True), ("Hrsg.", "Herausgeber", False),
    ("vs.", "gegen", False),
    # what may stand last
    ("MwSt.", "Mehrwertsteuer", True), ("usw.", "und so weiter", True),
    ("etc.", "et cetera", True), ("u. Ä.", "und Ähnliches", True),
]
# Words before a number that names a thing, after which groups parted by a slash are a code or
# an issue's number (Heft 1/2024), not a month of a year
NUMBER_WORDS = ["Nr\\. ", "Nr ", "[Nn]ummer ", "Az\\. ", "Aktenzeichen ", "Heft ", "Ausgabe "]
# Words of invoices and orders, after which groups of digits parted by a hyphen or a slash are the
# document's number (Rechnung 2024-2025), not a range
INVOICE_WORDS = ["Rechnung ", "Rechnungsnummer ", "Rechnungsnr\\. ", "Bestellung ",
                 "Bestellnummer ", "Bestellnr\\. ", "Auftrag ", "Auftragsnummer ", "Vorgang ",
                 "Kundennummer ", "Lieferschein "]
# Streets written short at the end of their name (Goethestr.)
STREET_ENDING = ("str.", "straße")
# "S." is a page before a number, but a sentence after a paragraph's Absatz (§ 3 Abs. 2 S. 1)
PAGE = ("S.", "Seite", "Satz")
SAINT = ("St.", "Sankt")
PARAGRAPH = [("§§", "Paragrafen"), ("§", "Paragraf")]

# Words after which two numbers parted by a hyphen are a score (siegte 2-1)
SCORE_WORDS = ["gewann", "gewinnt", "gewonnen", "siegte", "siegt", "verlor", "verliert",
               "verloren", "unterlag", "schlug", "besiegte", "endete", "Endstand", "Endergebnis",
               "Halbzeitstand", "Pausenstand", "Halbzeit", "Ergebnis", "Spielstand", "Sieg",
               "Niederlage", "Remis", "trennten sich", "steht es", "stand es", "gewannen",
               "verloren", "siegten"]
# Signs between numbers
SIGN_WORDS = [("×", "mal"), ("·", "mal"), ("÷", "geteilt durch"), ("±", "plus minus"),
              ("≈", "ungefähr"), ("≠", "ungleich"), ("≤", "kleiner gleich"),
              ("≥", "größer gleich")]
# Time zones written before an offset (UTC+2)
TIME_ZONES = ["UTC", "GMT", "MEZ", "MESZ", "CET", "CEST", "OEZ", "EET", "EST", "PST"]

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
# The same, each a word of its own ("Ein" is no "in")
AFTER_DATIVE_WORD = "(?<=" + "|".join(f"(?<![A-Za-z]){f} " for w in DATIVE
                                      for f in either_case(w)) + ")"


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
    # (",-" after whole euros says that there are no cents: 5,- €)
    cents = ",(01)(?![0-9])|,((?!00)[0-9]{2})(?![0-9])|(?:,00|,-)?(?![0-9]|,[0-9])"
    only_cents = "(?<![0-9])0,(?:(01)|((?!00)[0-9]{2}))"
    # (first, an amount with a scale word written short: € 4,5 Mio. is "vier komma fünf Millionen
    # Euro"; the groups of the branches after it, which share theirs in branch resets, are
    # numbered after its three)
    scale = f"(&&set:amount&&(?:,[0-9]+)?){B}({trie_pattern([k for k, *_ in SCALES])})"
    scale_terms = ["Num2Cardinal($1)", "$3:map:scale", "$3: Euro"]
    s.rule(20, f"€{BO}(?:{scale}|(&&set:one&&)(?!&&set:more_groups&&)(?:{cents})|{only_cents}"
           "(?![0-9])|"
           "(?|(&&set:amount_blank&&)(?!&&set:more_blank_groups&&)|"
           "(&&set:amount_dot&&)(?!&&set:more_dot_groups&&)|"
           "(&&set:amount_plain&&)(?:(?<=[0-9]{4})|(?!&&set:more_groups&&)))"
           f"(?:{cents})|(&&set:amount&&,[0-9]+)(?![0-9]))",
           "+".join(scale_terms + renumber([
               "$1:map:one", " Euro($1)", " und ein Cent($4)", " und ($5)", "Num2Cardinal($5)",
               " Cent($5)", "ein Cent($6)", "Num2Cardinal($7)", " Cent($7)", "Num2Cardinal($8)",
               " Euro($8)", " und ein Cent($11)", " und ($12)", "Num2Cardinal($12)", " Cent($12)",
               "Num2Cardinal($13)", " Euro($13)"], count_groups(scale))))
    cents = ",(01)|,((?!00)[0-9]{2})|(?:,00|,-)?"
    s.rule(21, f"(?<![0-9])(?=-?[0-9](?:[0-9.,'/-]|’|{B})*+€)(?:&&set:one&&(?:{cents})|"
           f"{only_cents}|&&set:amount&&(?:{cents})|(&&set:amount&&,[0-9]+)){BO}€",
           "$1:map:one+ Euro($1)+ und ein Cent($2)+ und ($3)+Num2Cardinal($3)+ Cent($3)+"
           "ein Cent($4)+Num2Cardinal($5)+ Cent($5)+Num2Cardinal($6)+ Euro($6)+"
           " und ein Cent($7)+ und ($8)+Num2Cardinal($8)+ Cent($8)+"
           "Num2Cardinal($9)+ Euro($9)")


def date_rules(s):
    s.comment("""
Dates: the day is an ordinal, the month its name, the year as years are said. After an article
or a preposition the ordinal ends in -en (am einunddreißigsten Januar), after der, die, das in -e
(der dritte Mai), alone and after a weekday's name in -er (einunddreißigster Januar, Fr.
12.05.). Written with points (31.01.2027, 31.1., 1. Januar 2027) or as 2027-01-31 (am
2027-01-31 is "am einunddreißigsten Januar ...").""")
    alone = "(?<![0-9.,])"
    dotted = f"{DAY}\\.{MONTH}\\.{BO}{YEAR}{END}"
    for n, context, ending in ((40, AFTER_EN, "n"), (43, AFTER_E, ""), (44, alone, "r")):
        s.rule(n, ORDINAL_START + context + dotted,
               f"Num2Ordinal($1)+{ending} +$2:map:month+ +Num2Year($3)")
    weekdays = [k for k, _ in WEEKDAYS] + [w for _, w in WEEKDAYS]
    after_weekday = "(?<=" + "|".join(f"{w}{dot}{comma} " for w in weekdays
                                      for dot in (("\\.",) if len(w) == 2 else ("",))
                                      for comma in ("", ",")) + ")"
    s.rule(41, f"{ORDINAL_START}(?:{AFTER_EN}{DAY}(\\.)|{AFTER_E}{DAY}\\.|"
           f"(?<=[.,gh] ){after_weekday}{DAY}(\\.)){MONTH}\\.{END}",
           "Num2Ordinal($1)+$2:map:ending_en+Num2Ordinal($3)+Num2Ordinal($4)+$5:map:ending_er+ +"
           "$6:map:month")
    named = f"{DAY}\\.{BO}{month_names()}(?:({B})([0-9]{{4}}|[0-9]{{2}}))?(?![0-9A-Za-z]|[.,][0-9])"
    for n, context, ending in ((42, AFTER_EN, "n"), (46, AFTER_E, ""), (47, alone, "r")):
        s.rule(n, ORDINAL_START + context + named,
               f"Num2Ordinal($1)+{ending} +$2:map:month+$3+Num2Year($4)")
    iso = "([12][0-9]{3})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])(?![0-9])"
    s.merged(45, [(context + iso, ["Num2Ordinal($3)", f"$3:{ending} ", "$2:map:month", "$1: ",
                                   "Num2Year($1)"])
                  for context, ending in ((AFTER_EN, "n"), (AFTER_E, ""), ("", "r"))],
             prefix="(?<![0-9.,-])(?=[12][0-9]{3}-)")


def ordinal_rules(s):
    s.comment("""
Ordinals: a number and its point. After an article or a preposition the ending follows it (den
zweiten, der zweite), also for two joined by und, oder, bis or a hyphen (am dritten und vierten);
without one, a noun that an ordinal often counts gives it (zweiter Platz, neunzehntes
Jahrhundert, zweite Liga).""")
    # (a hyphen between the two is "bis": vom 1.-3. Mai is "vom ersten bis dritten Mai")
    joined = f"({B}und{B}|{B}oder{B}|{B}bis{B})|{BO}(-){BO}"
    noun = f"(?:({B})&&set:ordinal_noun_word&&(?![A-Za-z]))?(?![0-9])"
    # (a preposition without its article before a number whose point ends the text asks no
    # ordinal: es ist fünf vor zwölf.)
    bare = "|".join(f"(?<![A-Za-z]){f} " for w in PREPOSITIONS for f in (w, w.title()))
    not_bare_end = f"(?!(?<={bare})[0-9]{{1,3}}\\.{B}*(?:$|\\n))"
    s.rule(50, f"{ORDINAL_START}{AFTER_EN}{not_bare_end}([0-9]{{1,3}})(\\.)"
           f"(?:(?:{joined})([0-9]{{1,3}})(\\.))?" + noun,
           "Num2Ordinal($1)+$2:map:ending_en+$3+$4: bis +Num2Ordinal($5)+$6:map:ending_en+$7+$8")
    s.rule(51, f"{ORDINAL_START}{AFTER_E}([0-9]{{1,3}})\\.(?:(?:{joined})([0-9]{{1,3}})\\.)?"
           + noun,
           "Num2Ordinal($1)+$2+$3: bis +Num2Ordinal($4)+$5+$6")
    s.rule(52, f"{ORDINAL_START}(?<![0-9.,])([0-9]{{1,3}})\\.{B}&&map:ordinal_noun&&(?![A-Za-z])",
           "Num2Ordinal($1)+$2:map:ordinal_noun")


def twelve_hour_rules(s):
    s.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour with Uhr, its minutes, then the part of
the day it falls in (sieben Uhr abends); a small "am" after a blank is the word (um 7 am Bahnhof).
Hours and minutes parted by "h" (19h30) as with a colon.""")
    s.merged(63, twelve_hour(lambda half, dot: [
        "$1:ein", "$1: Uhr", "$2: ", "Num2Cardinal($2)", f"$1:map:period_{half}", f"${dot}:."],
        blank_am=False, hours="(0?1)") + twelve_hour(lambda half, dot: [
            "Num2Cardinal($1)", "$1: Uhr", "$2: ", "Num2Cardinal($2)", f"$1:map:period_{half}",
            f"${dot}:."], blank_am=False, hours="(1[0-2]|0?[2-9])"))
    s.comment("""
The plus of added time, after a minute's mark, which it takes, or an ordinal's point (90'+3,
45.+2: fünfundvierzigsten plus zwei)""")
    s.rule(78, added_time(["\\."]), "plus")
    s.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    s.merged(98, [code_branch("Strich", "Schrägstrich", after=NUMBER_WORDS + INVOICE_WORDS)])
    s.rule(64, "(?<![0-9:.,])(?:(0?1)|([01]?[0-9]|2[0-3]))h(?:00|([0-5][0-9]))"
           f"{CLOCK_H_END}(?![0-9A-Za-z])",
           "$1:ein+Num2Cardinal($2)+ Uhr+$3: +Num2Cardinal($3)")


def time_rules(s):
    s.comment("""
Times of day: 7:45 Uhr is "sieben Uhr fünfundvierzig", 7 Uhr "sieben Uhr", one o'clock "ein Uhr";
with a colon, or with a point before Uhr. Scores and ratios: 2:0 is "zwei zu null", and n. V. or
n. E. after a score "nach Verlängerung", "nach Elfmeterschießen".""")
    end = "(?![0-9]|[:.,][0-9])"
    full = f"(?::00(?:{B}Uhr)?|\\.00{B}Uhr){end}"
    minutes = f"(?|:([0-5][0-9])(?:{B}Uhr)?|\\.([0-5][0-9]){B}Uhr){end}"
    hour = "([01]?[0-9]|2[0-3])"
    s.rule(60, "(?<![0-9:.,])(?=[0-9]{1,3}+[:.])(?:"
           f"(0?1){full}|(0?1){minutes}|([01]?[0-9]|2[0-4]){full}|"
           f"(?|{hour}:([0-5][0-9])(?:{B}Uhr)?|{hour}\\.([0-5][0-9]){B}Uhr){end}|"
           f"([0-9]{{1,3}}):([0-9]{{1,3}}(?:\\.[0-9]{{3}})*|[0-9]{{4,6}}){end}"
           f"(?:{B}n\\.{BO}(?:(V)|(E))\\.)?)",
           "ein Uhr($1)+ein Uhr ($3)+Num2Cardinal($3)+Num2Cardinal($4)+ Uhr($4)+"
           "Num2Cardinal($5)+ Uhr ($5)+Num2Cardinal($6)+Num2Cardinal($7)+ zu ($7)+"
           "Num2Cardinal($8)+$9: nach Verlängerung+$10: nach Elfmeterschießen")
    s.comment("""
Durations, a rule of their own (looked for near the colon, its groups apart from those of the
times): 2:11:45 is "zwei Stunden elf Minuten und fünfundvierzig Sekunden", 3:45 min, 2:30 h; a
time with its seconds before Uhr""")
    pattern, terms = durations()
    s.rule(61, "(?<![0-9:.,])" + pattern, terms)


def unit_rule(s):
    s.comment("""
Units and currencies written as letters: heights and lengths in metres and centimetres (1,80 m
is "ein Meter achtzig"); one takes its gender (ein Kilometer, eine Stunde), and a preposition that
asks the dative gives it (nach einer Stunde, nach fünf Kilometern); any other number takes the
plural. Currencies' signs and codes, and scale words written short, are units too (12 $, 2,5 Mio.,
3 Mrd. €); an x between a unit and a number is "mal" (3 m x 4 m)""")
    metres = f"{BO}m(?!/s{UNIT_END})"
    amount = "(&&set:amount&&(?:,[0-9]+)?)"
    units = ("(?:"
             f"(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}|"
             f"{AFTER_DATIVE}(?<![0-9])1{BO}&&set:unit_key&&|"
             f"(?<![0-9A-Za-z])(-)1{BO}&&set:unit_key&&|"
             f"(?<![0-9])1{BO}&&set:unit_key&&|"
             f"{AFTER_DATIVE}{amount}{BO}&&set:unit_key_dative&&|"
             f"{amount}{BO}&&set:unit_key&&)"
             # (an x after the unit, before a number, is "mal": 3 m x 4 m)
             f"(?:{UNIT_END}{B}(x)(?={B}[0-9]))?")
    # (a set is a group of its own: written without one around it, the rule's groups are fewer,
    # and each place it tries costs less)
    unit_terms = ["ein Meter ($1)", "Num2Cardinal($1)", "Num2Cardinal($2)", " Meter ($2)",
                  "Num2Cardinal($3)", "$4:map:unit_one_dative", "$5:map:minus", "$6:map:unit_one",
                  "$7:map:unit_one", "Num2Cardinal($8)", "$10:map:unit_dative",
                  "Num2Cardinal($11)", "$13:map:unit", "$14: mal"]
    s.merged(68, [(units, unit_terms)],
             prefix=f"(?<![0-9])(?=-?[0-9](?:[0-9.,'/]|’|{B})*+{unit_first_characters()}"
                    "(?:[a-zA-Z/.]|²|³|ł){0,3}(?![a-zA-Z]|[\\xC3-\\xC5]))",
             suffix=UNIT_END)



# A noun that is most likely feminine: one of the usual endings, or a feminine noun of another
FEMININE_NOUN = (f"(?:(?!&&set:noun_e_not_feminine&&{LETTER_AFTER}){UPPER}{LOWER}*"
                 f"(?:{'|'.join(FEMININE_ENDINGS)})|&&set:noun_feminine&&){LETTER_AFTER}")


def one_before_noun_rules(s):
    s.comment("""
One before a noun: "ein", "eine" before the usual feminine endings, "einem", "einer" after a
preposition that asks the dative""")
    feminine = f"({B}{FEMININE_NOUN})"
    noun = f"({B}{UPPER}{LOWER}*+(?![A-Za-z]))"
    alone = "(?<![0-9A-Za-z.,])"
    s.rule(93, f"(?<![0-9])(?=1{B}{UPPER})(?:"
           f"{AFTER_DATIVE}(?<![0-9])(1){feminine}|{AFTER_DATIVE}(?<![0-9])(1){noun}|"
           f"{alone}(1){feminine}|{alone}(1){noun})()",
           "$1:map:one_dative_feminine+$2+$5:map:one_dative+$6+$7:map:one_noun_feminine+$8+"
           "$11:map:one_noun+$12+$13")
    s.rule(94, f"(?<![0-9A-Za-z])-(?:(1){feminine}|(1){noun})()",
           "$1:map:one_feminine_minus+$2+$5:map:one_minus+$6+$7")


# --- Other kinds of numbers ---

NOT_LETTER = "(?![A-Za-z]|ä|ö|ü|ß|Ä|Ö|Ü)"
NOT_AFTER_LETTER = "(?<![A-Za-z]|ä|ö|ü|ß|Ä|Ö|Ü)"
CAPITAL_AFTER = f"(?:{B})+(?:[A-Z]|Ä|Ö|Ü)"
# A dot that ends the sentence: the text or the line ends, or a capital follows
SENTENCE_ENDS = f"(?={B}*$|{B}*\\n|{CAPITAL_AFTER})"
# After a unit: no letter or digit goes on. The rules below are written without byte escapes, so
# that the loader can tell what a match consists of and look for it near its rarest byte; each
# needs a byte that few texts hold (a sign, a slash, a letter of a code), so that a text without
# it is not searched for it.
UNIT_AFTER = "(?![A-Za-z0-9]|²|³|ä|ö|ü|ß|Ä|Ö|Ü)"
VULGAR = ["½", "⅓", "⅔", "¼", "¾", "⅕", "⅖", "⅗", "⅘", "⅙", "⅚", "⅐", "⅛", "⅜", "⅝", "⅞", "⅑",
          "⅒"]
FRACTION_SLASH = "⁄"
# The Roman numerals of rulers, centuries and chapters, I to XXXIX: those with an I, those with a V
# and no I, those of X alone, each with the letter every one holds
ROMAN_KINDS = [("I", "X{0,3}(?:IX|IV|V?I{1,3})"), ("V", "X{0,3}V"), ("X", "X{1,3}")]
ROMAN_CHARACTERS = "(?:" + "|".join(chr(c) for c in range(0x2160, 0x2180)) + ")+"
FRIDAY = "Fr."


# A half after an article: the article looked behind for, what follows looked ahead at, the words
HALF_AFTER_ARTICLE = [
    ("(?<=(?<![A-Za-z])[Ee]ine )", "", "halbe"),
    ("(?<=(?<![A-Za-z])[Ee]in(?:en|em|er|es) )", "", "halben"),
    ("(?<=(?<![A-Za-z])[Ee]in )", "(?:Liter|Meter|Kilometer|Zentimeter|Tag|Monat|Becher|Löffel)"
     "(?![a-z])", "halber"),
    ("(?<=(?<![A-Za-z])[Ee]in )", "", "halbes"),
]


def fraction_rules(s):
    s.comment("""
Fractions: 2/3 (also with the fraction slash) and the fraction characters are read as fractions
(zwei Drittel, ein halb), a numerator smaller than the denominator; before a unit the fraction
agrees with it (eine halbe Stunde, ein Viertel Liter), after a preposition that asks the dative it
takes it (mit zwei Dritteln). A whole number before one is a mixed number (zweieinhalb, ein und
drei Viertel), its unit in the plural. One rule for each way of writing them.""")
    unit = {g: "(" + "|".join(escape(k) for k, gender, *_ in UNITS if gender == g) + ")"
            for g in ("m", "f", "n")}
    feminine = f"(?={B}{FEMININE_NOUN})"
    forms = [v for v in VULGAR if v not in "¼½¾"]
    kinds = [
        (4, "(?<![0-9/.,])" + proper_fraction("/", "\\."), "1/2(?![0-9])", B),
        (33, "¼", None, f"(?:{B}|(?=¼))"),
        (58, "½", "½", f"(?:{B}|(?=½))"),
        (59, "¾", None, f"(?:{B}|(?=¾))"),
        (35, "|".join(forms), None, f"(?:{B}|(?=" + "|".join(forms) + "))"),
        (24, "(?<![0-9/.,])" + proper_fraction(FRACTION_SLASH, "\\."),
         f"1{FRACTION_SLASH}2(?![0-9])",
         B),
    ]
    for number, written, half, after_whole in kinds:
        # (the guard below holds the numerator smaller than the denominator: the branches take
        # any fraction of its shape)
        fraction = f"({written})"
        if "(?<![0-9/.,])" in written:
            slash = "/" if number == 4 else FRACTION_SLASH
            # (a denominator of thousands with its points: 1/10.000)
            fraction = (f"((?<![0-9/.,])[1-9][0-9]{{0,2}}{slash}"
                        "(?:[1-9][0-9]{0,2}(?:\\.[0-9]{3})+|[1-9][0-9]{0,6})"
                        "(?![0-9]|[.,/][0-9]))")
        whole = f"(?<![0-9.,])([0-9]{{1,3}}){after_whole}"
        branches = []
        # (a unit after a mixed number, or the euro's sign)
        unit_after = f"(?:{BO}(&&set:unit_key&&|€){UNIT_AFTER})?"
        if half:
            branches.append((f"{whole}{half}{unit_after}",
                             ["Num2Cardinal.attr($1)", "$1:einhalb", "$2:map:unit"]))
        branches.append((f"{whole}{fraction}{unit_after}",
                         ["Num2Cardinal.attr($1)", "$1: und ", "Num2Fraction($2)",
                          "$3:map:unit"]))
        for g in ("m", "f", "n"):
            branches.append((f"{fraction}{BO}{unit[g]}{UNIT_AFTER}",
                             [f"Num2Fraction.{g}($1)", "$2:map:unit_singular"]))
        if half:
            # (after an article the half is an adjective with its ending, the article's: eine ½
            # Stunde, einen ½ Tag, ein ½ Liter)
            branches += [(f"{after}({half})(?={B}{ahead})", [f"$1:{words}"])
                         for after, ahead, words in HALF_AFTER_ARTICLE]
        branches += [
            (f"{AFTER_DATIVE_WORD}{fraction}{feminine}", ["Num2Fraction.f.dat($1)"]),
            (f"{AFTER_DATIVE_WORD}{fraction}", ["Num2Fraction.dat($1)"]),
            (f"{fraction}{feminine}", ["Num2Fraction.f($1)"]),
            (fraction, ["Num2Fraction($1)"]),
        ]
        guard = f"(?:(?<![0-9.,])(?=[0-9]{{1,3}}{after_whole}(?:{written}))|(?={written}))"
        if number == 35:
            # the Roman numeral characters share the bytes of these: read here, as numbers
            branches.append((f"({ROMAN_CHARACTERS})", ["Roman2Cardinal($1)"]))
            guard = f"(?:{guard}|(?={ROMAN_CHARACTERS}))"
        s.merged(number, branches, prefix=guard)


def currency_words(code):
    return EURO if code == "EUR" else CURRENCY_WORDS[code]


def money_branches(writings, after=True):
    """The branches that read an amount with a currency of `writings` after it (when `after`) and
    before it: one with the singular (after a preposition that asks the dative "einem" or
    "einer"), cents after "und" (ein Cent for 01), none where they are 00, any other fraction as a
    number. Before the amount the cents may follow a point, as English writes them ($4.50); "Fr."
    before an amount that a point follows is Freitag and a date (Fr. 12.05.)."""
    end = "(?![0-9]|[.,][0-9])"
    # after one: no group of thousands goes on (£1'234, $1 000)
    one_end = f"(?![0-9]|[.,'’][0-9]|{B}[0-9]{{3}}(?![0-9]))"
    sign = "(?:(?<![0-9A-Za-z])(-))?(?<![0-9])"
    amount = "&&set:amount&&"                  # one group
    decimal = "(&&set:amount&&,[0-9]+)"        # two groups, the first the whole decimal
    cents = ",((?!00)[0-9]{2})(?![0-9])"
    point_cents = "[.,]((?!00)[0-9]{2})(?![0-9])(?!\\.[0-9])"
    whole = "(?:,00|[.,](?:–|-)(?![0-9]))?"
    cents_writings = [w for w, c in writings if currency_words(c)[3]]
    branches = []
    if after:
        written = "(" + code_trie([w for w, _ in writings]) + ")"
        tail = f"{BO}{written}{NOT_LETTER}"
        if cents_writings:
            written_cents = "(" + code_trie(cents_writings) + ")"
            tail_cents = f"{BO}{written_cents}{NOT_LETTER}"
            branches += [
                (f"(?<![0-9])0{cents}{tail_cents}", ["Num2Cardinal.attr($1)", "$2:map:cents"]),
                (f"{sign}1{cents}{tail_cents}",
                 ["$1:minus ", "$3:map:currency_one", "$2: und ", "Num2Cardinal.attr($2)",
                  "$3:map:cents"]),
                (f"{amount}{cents}{tail_cents}",
                 ["Num2Cardinal($1)", "$3:map:currency", "$2: und ", "Num2Cardinal.attr($2)",
                  "$3:map:cents"]),
            ]
        branches += [
            (f"{AFTER_DATIVE_WORD}(?<![0-9])1{whole}{one_end}{tail}",
             ["$1:map:currency_one_dative"]),
            (f"{sign}1{whole}{one_end}{tail}", ["$1:minus ", "$2:map:currency_one"]),
            (f"{amount}{whole}{end}{tail}", ["Num2Cardinal($1)", "$2:map:currency"]),
            (f"{decimal}{end}{tail}", ["Num2Cardinal($1)", "$3:map:currency"]),
        ]
    written_before = [w for w, _ in writings if w != FRIDAY]
    if written_before:
        written = "(" + code_trie(written_before) + ")"
        # (the group at the end takes part in every match, so that the minus's, which may not,
        # passes over its term rather than ending the terms there)
        branches.append((f"{written}{BO}{sign}1{whole}{one_end}()",
                         ["$2:minus ", "$1:map:currency_one"]))
        cents_before = [w for w in cents_writings if w != FRIDAY]
        if cents_before:
            written_cents = "(" + code_trie(cents_before) + ")"
            branches += [
                (f"{written_cents}{BO}{sign}1{point_cents}",
                 ["$2:minus ", "$1:map:currency_one", "$3: und ", "Num2Cardinal.attr($3)",
                  "$1:map:cents"]),
                (f"{written_cents}{BO}{amount}{point_cents}",
                 ["Num2Cardinal($2)", "$1:map:currency", "$3: und ", "Num2Cardinal.attr($3)",
                  "$1:map:cents"]),
            ]
        branches += [
            (f"{written}{BO}{amount}{whole}{end}", ["Num2Cardinal($2)", "$1:map:currency"]),
            (f"{written}{BO}{decimal}{end}", ["Num2Cardinal($2)", "$1:map:currency"]),
        ]
    if FRIDAY in [w for w, _ in writings]:
        friday = "(" + code_trie([FRIDAY]) + ")"
        branches += [
            (f"{friday}{BO}(?!(?:{DAY[1:-1]})\\.(?:{MONTH[1:-1]})\\.){amount}"
             "\\.((?!00)[0-9]{2})(?![0-9])",
             ["Num2Cardinal($2)", "$1:map:currency", "$3: und ", "Num2Cardinal.attr($3)",
              "$1:map:cents"]),
            (f"{friday}{BO}{amount}(?:\\.(?:–|-))?(?![0-9]|\\.)",
             ["Num2Cardinal($2)", "$1:map:currency"]),
        ]
    return branches


def money_guard(writings, after=True):
    """Looked at before the branches of money_branches(): the currency right after the characters
    of an amount, or an amount right after it, so that a place is passed over at once. (The
    writings without the letters around a code, which the branches look at: a look at the letters
    before each letter of a text would cost more than the branches tried after a code.)"""
    written = trie_pattern([w for w, _ in writings])
    run = f"-?[0-9](?:[0-9.,'-]|’|–|{B})*+"
    return ("(?:" + (f"(?<![0-9])(?={run}{written})|" if after else "")
            + f"(?={written}{BO}-?[0-9]))")


def money_rules(s):
    s.comment("""
Money in other currencies than the euro, written with a sign before the amount or after it, glued
or after a blank: one is "ein" or "eine" with the singular (after a preposition that asks the
dative "einem" or "einer"), any other amount takes the plural; the subunit is read after "und"
(zwölf Dollar und fünfzig Cent), none where it is 00; any other fraction, and the fraction of a
currency without a subunit, as a number. Before the amount the cents may follow a point, as
English writes them ($4.50); Swiss francs: CHF 12.50, Fr. 20.–. One rule for each sign (for the
dollar's writings, for the franc's Fr.), and, before the amount, for each of the codes written most
(EUR, USD, CHF, GBP, JPY), so that a text without one is not searched for it; after the amount
codes are units, those with a subunit read with their cents there (12,50 USD is "zwölf Dollar und
fünfzig Cent").""")
    writings = currencies.writings(list(CURRENCY_WORDS))
    # the signs, by the byte each holds that few texts hold
    groups = [[(w, c) for w, c in writings if "$" in w]]
    groups += [[(w, c) for w, c in writings if w[-1] == sign] for sign in "£¥"]
    # (the signs of U+20A0 on share two bytes with the euro's: one rule each)
    groups += [[(w, c)] for w, c in writings if len(w) == 1 and "\u20a0" <= w <= "\u20cf"]
    for number, group in zip((22, 23, 26, 29, 65, 66, 69, 73, 74, 75), groups):
        s.merged(number, money_branches(group), prefix=money_guard(group))
    francs = [(w, c) for w, c in currencies.writings(["CHF"]) if w != "CHF"]
    s.merged(77, money_branches(francs, after=False), prefix=money_guard(francs, after=False))
    # (the codes written most with cents after an amount are read with their subunit, as their
    # signs are: 7,20 USD is "sieben Dollar und zwanzig Cent"; each branch starts with a digit, so
    # that only the places of digits are tried, and the number is below the units', whose reading
    # of the same amount it takes over)
    codes = "(" + trie_pattern([c for c in CODES_BEFORE
                                if currency_words(currencies.code_of(c))[3]]) + ")"
    cents = ",((?!00)[0-9]{2})"
    amount = f"([0-9]{{1,3}}(?:(?:\\.|'|’|{B})[0-9]{{3}})+|[0-9]+)"
    tail = f"{BO}{codes}{NOT_LETTER}"
    s.merged(62, [
        (f"0{cents}{tail}", ["Num2Cardinal.attr($1)", "$2:map:cents"]),
        (f"1{cents}{tail}",
         ["$2:map:currency_one", "$1: und ", "Num2Cardinal.attr($1)", "$2:map:cents"]),
        (f"1,00{tail}", ["$1:map:currency_one"]),
        (f"{amount}{cents}{tail}",
         ["Num2Cardinal($1)", "$3:map:currency", "$2: und ", "Num2Cardinal.attr($2)",
          "$3:map:cents"]),
        (f"{amount},00{tail}", ["Num2Cardinal($1)", "$2:map:currency"]),
    ], prefix="(?<![0-9.,'’])")
    # (numbers below the units', whose reading of an amount with its code they take over)
    for number, code in zip((9, 34, 36, 38, 48), CODES_BEFORE):
        group = [(code, currencies.code_of(code))]
        s.merged(number, money_branches(group, after=False),
                 prefix=money_guard(group, after=False))


# The codes of currencies read before an amount too, by rules of their own (a rule needs the three
# letters of its code); after an amount every code is a unit
CODES_BEFORE = ["EUR", "USD", "CHF", "GBP", "JPY"]


def roman_rules(s):
    s.comment("""
Roman numerals: a ruler's number after the name is an ordinal with its article, in the case that
a preposition before the name asks (Ludwig der Vierzehnte, unter Ludwig dem Vierzehnten, für
Ludwig den Vierzehnten, Ludwigs des Vierzehnten), a queen's feminine (Elisabeth die Zweite, unter
Elisabeth der Zweiten); a Roman numeral with its point before a noun
that an ordinal counts is that ordinal (im XX. Jahrhundert); after Kapitel, Teil, Band and the
like it is a cardinal (Kapitel IV); the Roman numeral characters are numbers wherever they stand.
A word that only looks like a Roman numeral stays a word. A match is the numeral, the words
before it looked behind for; one rule for the numerals with each letter (I, V, X).""")
    names = REGNAL_NAMES + [n for n in REGNAL_NAMES_FEMALE if n not in REGNAL_NAMES]
    male = [n for n in names if n not in REGNAL_NAMES_FEMALE]
    genitive = [n + "s" for n in male if n[-1] not in "sxz"]
    # A preposition, then a word of the length of one of the names: with the name right before
    # the numeral, the preposition before the name
    lengths = sorted({len(n) for n in names if " " not in n})

    def before_name(prepositions):
        return "(?<=" + "|".join(f"{p} [A-Z][a-z]{{{k - 1}}} " for w in prepositions
                                 for p in either_case(w) for k in lengths) + ")"
    dative = before_name(REGNAL_DATIVE)
    accusative = before_name(REGNAL_ACCUSATIVE)
    after_genitive = "(?<=" + "|".join(f"{n} " for n in genitive) + ")"
    after_name = "(?<=" + "|".join(f"{n} " for n in male) + ")"
    after_queen = "(?<=" + "|".join(f"{n} " for n in REGNAL_NAMES_FEMALE) + ")"
    after_queen_genitive = "(?<=" + "|".join(f"{n}s " for n in REGNAL_NAMES_FEMALE
                                             if n[-1] not in "sxz") + ")"
    noun = f"(?={B}&&set:ordinal_noun_word&&(?![A-Za-z]))"
    after_noun = "(?<=" + "|".join(f"{escape(n)} " for n in ROMAN_CARDINAL_NOUNS) + ")"
    dot = f"(?:(\\.){SENTENCE_ENDS}|\\.)?"
    for number, (letter, numeral) in zip((30, 31, 37), ROMAN_KINDS):
        roman = f"({numeral}){NOT_LETTER}"
        s.merged(number, [
            (f"{after_queen}{dative}{roman}{dot}", ["$1:der ", "Roman2Ordinal($1)", "$1:n", "$2"]),
            (f"{after_queen}{roman}{dot}", ["$1:die ", "Roman2Ordinal($1)", "$2"]),
            (f"{after_queen_genitive}{roman}\\.?", ["$1:der ", "Roman2Ordinal($1)", "$1:n"]),
            (f"{after_name}{dative}{roman}{dot}", ["$1:dem ", "Roman2Ordinal($1)", "$1:n", "$2"]),
            (f"{after_name}{accusative}{roman}{dot}",
             ["$1:den ", "Roman2Ordinal($1)", "$1:n", "$2"]),
            (f"{after_genitive}{roman}\\.?", ["$1:des ", "Roman2Ordinal($1)", "$1:n"]),
            (f"{after_name}{roman}{dot}", ["$1:der ", "Roman2Ordinal($1)", "$2"]),
            (f"{AFTER_EN}({numeral})(\\.){noun}", ["Roman2Ordinal($1)", "$2:map:ending_en"]),
            (f"{AFTER_E}({numeral})\\.{noun}", ["Roman2Ordinal($1)"]),
            (f"({numeral})\\.{B}&&map:ordinal_noun&&(?![A-Za-z])",
             ["Roman2Ordinal($1)", "$2:map:ordinal_noun"]),
            (f"{after_noun}{roman}", ["Roman2Cardinal($1)"]),
        ], prefix=f"(?<![A-Za-z])(?=[XVI]+(?:\\.|{NOT_LETTER}))")


def abbreviation_rules(s):
    s.comment("""
Abbreviations read as words; their dot ends no sentence, but for those that may stand last (Str.,
Jh., v. Chr.), where a line ends or a capital follows. "S." is a page before a number, the
sentence of a paragraph after its Absatz; "St." before a name is Sankt; weekdays written short
before a date; streets written short at the end of their name (Goethestr.)""")
    never = [a for a, _, ends in ABBREVIATION_WORDS if not ends]
    may_end = [a for a, _, ends in ABBREVIATION_WORDS if ends]

    def alternation(words):
        return "(" + trie_pattern(words).replace(" ", BO) + ")"
    weekday = "(" + "|".join(key for key, _ in WEEKDAYS) + ")"
    paragraph_sentence = "(?<=Abs\\. [0-9] |Abs\\. [0-9][0-9] |Absatz [0-9] )"
    street = escape(STREET_ENDING[0])
    s.merged(19, [
        (f"(?<=[a-z]|ä|ö|ü|ß)({street}){SENTENCE_ENDS}", [f"$1:{STREET_ENDING[1]}", "$1:."]),
        (f"(?<=[a-z]|ä|ö|ü|ß)({street})", [f"$1:{STREET_ENDING[1]}"]),
        (f"(?<![A-Za-z]){alternation(may_end)}{SENTENCE_ENDS}", ["$1:map:abbreviation", "$1:."]),
        (f"(?<![A-Za-z]){alternation(may_end)}", ["$1:map:abbreviation"]),
        (f"(?<![A-Za-z]){alternation(never)}", ["$1:map:abbreviation"]),
        (f"(?<![A-Za-z]){paragraph_sentence}(S)\\.(?={BO}[0-9])", [f"$1:{PAGE[2]}"]),
        (f"(?<![A-Za-z])(S)\\.(?={BO}[0-9])", [f"$1:{PAGE[1]}"]),
        (f"(?<![A-Za-z])(St)\\.(?={B}(?:[A-Z]|Ä|Ö|Ü))", [f"$1:{SAINT[1]}"]),
        (f"(?<![A-Za-z]){weekday}\\.(?=,?{BO}[0-9])", ["$1:map:weekday"]),
    ])
    s.rule(25, f"{NOT_AFTER_LETTER}({'|'.join(p for p, _ in PARAGRAPH)})(?={BO}[0-9])",
           "$1:map:abbreviation")


def sign_rules(s):
    """The rules of the signs between numbers; returns the branches of the hyphen, which the rule
    of ranges reads."""
    s.comment("""
Signs between numbers: 7 × 6 = 42 is "sieben mal sechs ist gleich zweiundvierzig"; an x between
numbers is "mal" (3 x 4 m, 2x täglich; 3 m x 4 m with the units), + is "plus" (also in a time zone's offset: UTC+2 is
"UTC plus zwei"). One rule for each sign.""")
    # one rule for the signs that share their first two bytes; the middle dot parts words too (Berlin ·
    # Hamburg): between numbers only
    groups = {}
    for sign, _ in SIGN_WORDS:
        # (the signs of two bytes share their first with many letters: one rule each)
        groups.setdefault(sign.encode()[:-1] if len(sign.encode()) > 2 else sign, []).append(sign)
    for number, group in zip((53, 54, 55, 56, 57), groups.values()):
        s.rule(number, "(" + "|".join(
            f"(?<=[0-9]|[0-9] ){g}(?= ?[0-9])" if g == "·" else g for g in group) + ")",
               "$1:map:sign")
    after_zone = "(?<=" + "|".join(f"{z}{b}" for z in TIME_ZONES for b in ("", " ")) + ")"
    s.rule(70, "(?<=[0-9]|[0-9] )(=)(?= ?[-−]?[0-9])", "$1:ist gleich")
    s.merged(71, [
        ("(?<=[0-9] )(\\+)(?= [0-9])", ["$1:plus"]),
        ("(?<=[0-9])(\\+)(?=[0-9])", ["$1:plus"]),
        (f"{after_zone}(\\+)(?= ?[0-9])", ["$1:plus"]),
    ])
    s.merged(72, [
        ("(?<=[1-9]|[0-9][0-9])(x)(?=[0-9])", ["$1:mal"]),
        ("(?<=[0-9] )(x)(?= [0-9])", ["$1:mal"]),
        ("(?<=[0-9])(x)(?= (?:[a-z]|ä|ö|ü))", ["$1:mal"]),
    ])
    words = [w + suffix for w in SCORE_WORDS
             for suffix in ((" ", ": ") if w[0].isupper() else (" ", " mit "))]
    # (grouped by the last character before the score, which is looked at first)
    numbers = [f"{d}{b}" for d in ("[0-9]", "[0-9][0-9]") for b in ("", " ")]
    by_last = {}
    for w in words:
        by_last.setdefault(w.rstrip()[-1], []).append(w)
    score = "(?:" + "|".join(
        "(?<=" + "|".join(f"{last} {n}" for n in numbers) + ")"
        + "(?<=" + "|".join(f"{w}{n}" for w in group for n in numbers) + ")"
        for last, group in by_last.items()) + ")"
    half_time = "(?<=" + "|".join(f"[0-9][-:]{d} \\({e}" for d in ("[0-9]", "[0-9][0-9]")
                                  for e in ("[0-9]", "[0-9][0-9]")) + ")"
    sum_after = f"(?={B}[0-9]+(?:,[0-9]+)?(?:{B}[-+×÷·*/]{B}[0-9]+(?:,[0-9]+)?)*{BO}=)"
    not_phone = "".join(f"(?<!(?<![0-9])0[0-9]{{{k}}} )" for k in range(0, 5))
    return [
        (f"{after_zone}(-)(?= ?[0-9])", ["$1:minus"]),
        (f"{score}(-)(?={BO}[0-9]{{1,2}}(?![0-9]|[.,][0-9]))", ["$1:zu"]),
        (f"{half_time}(-)(?=[0-9]{{1,2}}\\))", ["$1:zu"]),
        (f"(?<=[0-9] )(-){sum_after}", ["$1:minus"]),
        (f"(?<=[0-9] ){not_phone}(-)(?= [0-9]{{1,4}}(?:[.:,][0-9]+)?(?![0-9]|{BO}[-+=]))",
         ["$1:bis"]),
    ]


def slash_date_rules(s):
    s.comment("""
Dates written with slashes: 09/01/2027 as the dotted date, 2027/01/09 from the year, and 03/2027
a month of a year""")
    end = "(?![0-9]|[./][0-9])"
    not_after_number_word = "".join(f"(?<!{w})" for w in NUMBER_WORDS)
    s.merged(1, [
        (f"{AFTER_EN}{DAY}/{MONTH}/([0-9]{{4}}){end}",
         ["Num2Ordinal($1)", "$1:n ", "$2:map:month", "$2: ", "Num2Year($3)"]),
        (f"{AFTER_E}{DAY}/{MONTH}/([0-9]{{4}}){end}",
         ["Num2Ordinal($1)", "$1: ", "$2:map:month", "$2: ", "Num2Year($3)"]),
        (f"{DAY}/{MONTH}/([0-9]{{4}}){end}",
         ["Num2Ordinal($1)", "$1:r ", "$2:map:month", "$2: ", "Num2Year($3)"]),
        (f"([12][0-9]{{3}})/(0?[1-9]|1[0-2])/(0?[1-9]|[12][0-9]|3[01]){end}",
         ["Num2Ordinal($3)", "$3:r ", "$2:map:month", "$2: ", "Num2Year($1)"]),
        (not_after_number_word + f"{MONTH}/((?:1[89]|20)[0-9]{{2}}){end}",
         ["$1:map:month", "$1: ", "Num2Year($2)"]),
    ], prefix="(?<![0-9./-])(?=[0-9]{1,4}/)")


def durations():
    """The pattern and the terms of durations written h:mm:ss (2:11:45 is "zwei Stunden elf
    Minuten und fünfundvierzig Sekunden"), mm:ss before min and h:mm before h, and of a time with
    its seconds before Uhr."""
    end = "(?![0-9]|[:.,][0-9])"

    def count(digits):
        # one, or any other count but none (which is not said): two groups
        return f"(?:(0?1)|(?!0?0(?![0-9]))({digits})|0?0)"

    def words(k, one, many, lead):
        return ([f"${k}:{lead}{one}"] + ([f"${k + 1}:{lead}"] if lead else [])
                + [f"Num2Cardinal(${k + 1})", f"${k + 1}: {many}"])
    hours = count("[0-9]{1,2}")
    sixty = count("[0-5][0-9]")
    # the first count when the ones before it are none: none is said ("null Sekunden")
    alone = sixty[:-len("|0?0)")] + "|(0?0))"
    hour_words = ("eine Stunde", "Stunden")
    minute_words = ("eine Minute", "Minuten")
    second_words = ("eine Sekunde", "Sekunden")
    return merge([
        # no hours (and no minutes): the rest without its "und"
        (f"0?0:0?0:{alone}{end}(?!{B}Uhr)", words(1, *second_words, "") + ["$3:null Sekunden"]),
        (f"0?0:{sixty}:{sixty}{end}(?!{B}Uhr)",
         words(1, *minute_words, "") + words(3, *second_words, " und ")),
        (f"{hours}:{sixty}:{sixty}{end}(?!{B}Uhr)",
         words(1, *hour_words, "") + words(3, *minute_words, " ")
         + words(5, *second_words, " und ")),
        (f"([01]?[0-9]|2[0-3]):([0-5][0-9]):{sixty}{end}{B}Uhr",
         ["Num2Cardinal($1)", "$1: Uhr", "$2: ", "Num2Cardinal($2)"]
         + words(3, *second_words, " und ")),
        (f"0?0:{alone}{B}min\\.?{NOT_LETTER}",
         words(1, *second_words, "") + ["$3:null Sekunden"]),
        (f"{hours}:{sixty}{B}min\\.?{NOT_LETTER}",
         words(1, *minute_words, "") + words(3, *second_words, " und ")),
        (f"0?0:{alone}{B}(?:h|Std\\.){NOT_LETTER}",
         words(1, *minute_words, "") + ["$3:null Minuten"]),
        (f"{hours}:{sixty}{B}(?:h|Std\\.){NOT_LETTER}",
         words(1, *hour_words, "") + words(3, *minute_words, " und ")),
    ], prefix="(?=[0-9]{1,2}:[0-9]{2}(?::[0-9]|" + B + "(?:min|h|Std)))")


def postal_rules(s):
    s.comment("""
Postal codes digit by digit: after PLZ, and after D- before the town's name""")
    town = f"(?={B}(?:[A-Z]|Ä|Ö|Ü))"
    s.rule(86, f"(?<![A-Za-z])(PLZ:?{BO})([0-9]{{5}})(?![0-9]|[.,][0-9])",
           "$1+Num2Digits($2)")
    s.rule(88, f"(?<![A-Za-z])(D-)([0-9]{{5}}){town}", "$1+Num2Digits($2)")


def any_number_rule(s):
    s.comment("""
Any other run of digits. Digits glued to letters are read apart from them (LH454 is "LH
vierhundertvierundfünfzig", H2O "H zwei O", 12a "zwölf a", 5G "fünf G"): the letter is looked
at beside the digits, taken in a group of its own where it follows them. (The terms end with "+":
their last ends in a blank, and a source's line is read without the blanks at its end.)""")
    letter_after = f"(?=([A-Z]|[a-z](?![A-Za-z]|ä|ö|ü|ß))?)"
    pattern, terms = merge([
        (f"(?<=[A-Za-z])([0-9]+(?:,[0-9]+)?){letter_after}",
         ["$1: ", "Num2Cardinal($1)", "$2: "]),
        (f"({SIGN}[0-9]+(?:,[0-9]+)?){letter_after}", ["Num2Cardinal($1)", "$2: "]),
    ])
    s.rule(99, pattern, terms + "+")
    s.comment("""
A number goes on into the small letters of a word written against it: an ordinal's ending (3ter
is "dritter", 2te "zweite", 1ste "erste"), and a word it makes with the number (3fach, 20er,
10jährig, 100prozentig); one is "ein" there (1fach).""")
    small = "(?:[a-z]|ä|ö|ü|ß)"
    s.rule(96, f"(?<![0-9A-Za-z.,])([0-9]{{1,3}})s?te([rnsm]?)(?!{small}|[A-Z])",
           "Num2Ordinal($1)+$2")
    pattern, terms = merge([
        ("(1)(?!er)", ["$1:ein"]),
        ("([0-9]+(?:,[0-9]+)?)", ["Num2Cardinal($1)"]),
    ], prefix=f"(?<![0-9A-Za-z.,])(?=[0-9]+(?:,[0-9]+)?{small}{{2}})",
        suffix=f"({small}{{2,}})(?![A-Z])")
    s.rule(97, pattern, terms + "+$3")


def rules(s):
    s.comment("Thousands grouped by points, blanks or apostrophes")
    # (a number of groups never starts with a zero: 0 800 123 456 is a telephone number)
    s.rule(7, f"(?<![0-9])({SIGN}(?!0)[0-9]{{1,3}}+(?:(?:\\.[0-9]{{3}})+|(?:{GROUP}[0-9]{{3}})+)"
           "(?:,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    s.comment("""
Telephone numbers are read digit by digit, their leading zero too: a number that starts with 0
(in groups or not), one that starts with +, one after Tel., Telefon, Fax, Mobil or Handy, and the
numbers of the services of 116 in Europe (116 117)""")
    # (a point after an area code of three digits or more parts it too: 030.12 34 56; after one
    # of two it is a date's)
    s.rule(3, "(?<![0-9A-Za-z.,])(0[0-9]{1,5}(?:(?: / |[ /'-]|’)[0-9]{2,}){1,4}|"
           "0[0-9]{2,5}\\.[0-9]{2,}(?:(?: / |[ ./-])[0-9]{2,}){0,4}|0(?: [0-9]{3}){1,4}|"
           f"0[0-9]{{2,}}|116{BO}[0-9]{{3}})" + END,
           "Num2Digits($1)")
    s.rule(8, "(?<![0-9A-Za-z+])\\+([1-9][0-9]{0,2})"
           f"((?:(?: / |[ /-]|{B}\\(0\\){BO})[0-9]{{1,}}){{1,5}})(?![0-9])",
           "plus +Num2Cardinal($1)+ +Num2Digits($2)")
    s.rule(2, phone_words() + "([1-9][0-9]*(?:(?: / |[ /-])[0-9]{2,}){0,4})" + END,
           "Num2Digits($1)")
    s.comment("A telephone number whose area code stands in brackets: (030) 123 45 67")
    s.rule(32, f"(?<![0-9A-Za-z])\\((0[0-9]{{1,5}})\\){BO}([0-9]{{2,}}(?:(?: / |[ /-])[0-9]{{2,}}){{0,4}})"
           + END, "Num2Digits($1)+ +Num2Digits($2)")
    fraction_rules(s)
    s.comment("One before a scale noun written out agrees with it (eine Million)")
    s.rule(5, f"&&set:one&&{B}({'|'.join(SCALE_FEMININE)})(?![A-Za-z])",
           "$1:map:one_feminine+ +$2")
    s.comment("Years from 1100 to 1999 are said in hundreds (neunzehnhundertzweiundsechzig)")
    s.rule(6, "(?<![0-9.,:/'’A-Za-z])(1[1-9][0-9]{2})(?![0-9]|[.,:'’][0-9])", "Num2Year($1)")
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
    abbreviation_rules(s)
    euro_rules(s)
    money_rules(s)
    hyphen = sign_rules(s)
    roman_rules(s)
    date_rules(s)
    slash_date_rules(s)
    ordinal_rules(s)
    time_rules(s)
    twelve_hour_rules(s)
    s.comment("""
A range between numbers (8-17 Uhr, 3-4 Tage, 1939-1945): the hyphen is "bis", the numbers are
read as they are. Before it, the hyphen's other readings: "minus" in a sum that an equals sign
closes (5 - 3 = 2) and in a time zone's offset (UTC-5), "zu" in a score after a word of winning,
losing or a result (siegte 2-1, and the half-time score in brackets after it), "bis" in a range
with blanks (10 - 12 Uhr).""")
    # (every reading needs a digit or a time zone's capital right before the hyphen, or a blank
    # after one: looked at first)
    s.merged(67, hyphen + [
        ("(?<=[0-9])(?<![A-Za-z][0-9])(?<![A-Za-z][0-9][0-9])(?<![-/][0-9])"
         "(?<![-/][0-9][0-9])(-)(?=[0-9]{1,4}(?:[.:][0-9]{2,3})*(?:,[0-9]+)?"
         "(?![0-9]|[-/][0-9]|[A-Za-z]))", ["$1:bis"])], prefix="(?<=[0-9A-Z]|[0-9A-Z] )")
    unit_rule(s)
    one_before_noun_rules(s)
    postal_rules(s)
    any_number_rule(s)


def dative(singular):
    """A currency's singular after "einem" or "einer": its adjective takes -en (einem kanadischen
    Dollar, einer schwedischen Krone)."""
    words = singular.split(" ")
    if len(words) > 1:
        for ending in ("er", "es", "e"):
            if words[0].endswith(ending):
                words[0] = words[0][:-len(ending)] + "en"
                break
    return " ".join(words)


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
; The part of the day that an hour of the twelve-hour clock falls in, before noon and after
period_am
period_pm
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
minus
; Units written as letters after a fraction (ein Viertel Liter)
unit_singular
; Currencies by sign or code: after one, after any other amount; their subunit after any amount,
; after one (with "und" and without); scale words written short after any amount and after one
currency
currency_one
currency_one_dative
scale
cents
; Abbreviations and signs read as words; the sign of a time zone's offset
abbreviation
sign
offset_sign""")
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
    s.entries("map", "period_am", periods(PERIODS_AM))
    s.entries("map", "period_pm", periods(PERIODS_PM))
    s.entries("map", "ending_en", [".|||n"])
    s.entries("map", "ending_er", [".|||r"])
    s.entries("map", "ordinal_noun",
              [f"{n}|||{STRONG_ENDING[g]} {n}" for n, g in ORDINAL_NOUNS])
    s.entries("map", "unit", [f"{k}||| {plural}" for k, _, _, plural, _ in UNITS] + ["€||| Euro"])
    s.entries("map", "unit_dative", [f"{k}||| {dative}" for k, _, _, _, dative in UNITS if dative])
    s.entries("map", "unit_one", [f"{k}|||{ONE[g]} {one}" for k, g, one, _, _ in UNITS])
    currency_keys = {w for w, _ in CURRENCY_UNITS}
    s.entries("map", "unit_one_dative",
              [f"{k}|||{ONE_DATIVE[g]} {dative(one) if k in currency_keys else one}"
               for k, g, one, _, _ in UNITS])
    s.entries("map", "minus", ["-|||minus "])
    s.entries("map", "one_dative_feminine", ["1|||einer"])
    s.entries("map", "one_dative", ["1|||einem"])
    s.entries("map", "one_noun_feminine", ["1|||eine"])
    s.entries("map", "one_noun", ["1|||ein"])
    s.entries("map", "one_feminine_minus", ["1|||minus eine"])
    s.entries("map", "one_minus", ["1|||minus ein"])
    s.entries("map", "unit_singular", [f"{k}||| {one}" for k, _, one, _, _ in UNITS])
    writings = currencies.writings(["EUR"]) + currencies.writings(list(CURRENCY_WORDS))
    words = dict(CURRENCY_WORDS, EUR=EURO)
    s.entries("map", "currency", [f"{w}||| {words[c][2]}" for w, c in writings])
    s.entries("map", "currency_one", [f"{w}|||{ONE[words[c][0]]} {words[c][1]}"
                                      for w, c in writings])
    s.entries("map", "currency_one_dative",
              [f"{w}|||{ONE_DATIVE[words[c][0]]} {dative(words[c][1])}" for w, c in writings])
    s.entries("map", "scale", [f"{k}||| {many}" for k, _, _, many in SCALES])
    with_cents = [(w, c) for w, c in writings if words[c][3]]
    s.entries("map", "cents", [f"{w}||| {words[c][4]}" for w, c in with_cents])
    abbreviations = []
    for written, said, _ in ABBREVIATION_WORDS:
        abbreviations.append(f"{written}|||{said}")
        if " " in written:
            abbreviations.append(f"{written.replace(' ', '')}|||{said}")
    abbreviations += [f"{p}|||{said}" for p, said in PARAGRAPH]
    s.entries("map", "abbreviation", abbreviations)
    s.entries("map", "sign", [f"{sign}|||{said}" for sign, said in SIGN_WORDS])
    s.entries("map", "offset_sign", ["+||| plus ", "-||| minus ", "−||| minus "])
    s.entries("set", "ordinal_noun_word", [n for n, _ in ORDINAL_NOUNS])
    s.entries("set", "noun_e_not_feminine", NOUN_E_NOT_FEMININE)
    s.entries("set", "noun_feminine", NOUN_FEMININE)
    # one trie each, so that a search tries each first letter once
    s.entries("set", "unit_key", [trie_pattern([k for k, *_ in UNITS])])
    s.entries("set", "unit_key_dative", [trie_pattern([k for k, *rest in UNITS if rest[-1]])])
    s.entries("set", "more_groups", [MORE_BLANK, MORE_DOT])
    s.entries("set", "more_blank_groups", [MORE_BLANK])
    s.entries("set", "more_dot_groups", [MORE_DOT])
    s.entries("set", "amount_blank", [AMOUNT_START + AMOUNT_BLANK])
    s.entries("set", "amount_dot", [AMOUNT_START + AMOUNT_DOT])
    s.entries("set", "amount_plain", [AMOUNT_START + "[0-9]+"])
    s.entries("set", "amount", [f"{AMOUNT_START}(?:{AMOUNT_DOT}|{AMOUNT_BLANK}|[0-9]+)"])
    s.entries("set", "one", [AMOUNT_START + "1"])
    return s.text()


def more_units():
    """The currencies' codes that the table above lacks, and the scale words, alone and before a
    currency, as units."""
    extra = [(w, *currency_words(c)[:3], None) for w, c in CURRENCY_UNITS
             if w not in [u[0] for u in UNITS]]
    for key, gender, one, many in SCALES:
        extra.append((key, gender, one, many, None))
        for writing in SCALE_CURRENCIES:
            said = currency_words(currencies.code_of(writing))[2]
            extra.append((f"{key} {writing}", gender, f"{one} {said}", f"{many} {said}", None))
    return extra


# The codes of currencies, each its own unit after an amount; the signs are read by rules of their
# own ("RM" German texts write for the Reichsmark)
CURRENCY_UNITS = [(w, c) for w, c in currencies.writings(list(CURRENCY_WORDS) + ["EUR"])
                  if (w.isascii() or w == "zł") and w.isalpha() and w != "RM"]


UNITS = UNITS + more_units()
