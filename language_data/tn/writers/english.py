"""Writes english.tnrules, the rules of the American English records (and of the English
normaliser that the Mandarin records use for Latin text); british.py writes british.tnrules from
the same pieces with the British readings.

Festival reads the text after these rules. Every number and sign they know is given to it as
the words a native speaker says, so that Festival's token rules meet only words: dates, times,
money, units, fractions and signs, ordinals, decades and Roman numerals, codes, telephone numbers
and number signs, and the abbreviations of addresses and titles. A digit that no rule reads is
read as a number, so that none reaches Festival.
"""
import pathlib

from . import B, BO, Rules, _merge, count_groups, currencies, renumber, source
from . import SENTENCE_START, trie_pattern

FILE = "english.tnrules"

HEADER = """\
# {variety} English text normalisation: the numbers, signs and abbreviations of English text
# written as the words a native speaker reads aloud, so that Festival, which reads the text next,
# meets only words. Dates, times, money, units, fractions, signs, ordinals, decades, years, Roman
# numerals, telephone numbers, codes and the abbreviations of addresses and titles; any other
# number as a cardinal. Numbers are read by the English actions (EnNum2Int, EnNum2Dec, EnNum2Ord,
# EnNum2Str), which put "and" after the hundreds for British English. Everything goes through
# [general], where at one place the longest match wins and, for matches of equal length, the
# smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1
CapitalAtSentenceStart = 1

[ZhNum]
; The words of the digits 0 to 9, which the English actions read digit by digit
digital = zero|one|two|three|four|five|six|seven|eight|nine"""

# --- tables ----------------------------------------------------------------------------------

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
# Month abbreviations, with or without their dot (May, June and July are written whole).
MONTH_ABBREVIATIONS = [("Jan", 1), ("Feb", 2), ("Mar", 3), ("Apr", 4), ("Jun", 6), ("Jul", 7),
                       ("Aug", 8), ("Sep", 9), ("Sept", 9), ("Oct", 10), ("Nov", 11), ("Dec", 12)]
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
WEEKDAY_ABBREVIATIONS = ["Mon", "Tue", "Tues", "Wed", "Thu", "Thur", "Thurs", "Fri", "Sat", "Sun"]
# Words after which a day and month written with a slash (5/14) are a date, not a fraction.
# Words of a change before "by", after which a day and month are a fraction (grew by 1/3).
CHANGE_WORDS = ["grew", "grow", "grows", "rose", "rise", "rises", "fell", "fall", "falls",
                "increased", "increase", "increases", "decreased", "decrease", "decreases",
                "dropped", "drop", "drops", "cut", "reduced", "reduce", "up", "down",
                "multiplied", "multiply", "divided", "divide", "shrank", "shrink", "gained",
                "lost", "jumped", "climbed", "declined", "slipped", "raised", "lowered"]
DATE_WORDS = ["on", "by", "until", "till", "since", "from", "before", "after", "due", "through",
              "dated", "On", "By", "Until", "Since", "From", "Before", "After", "Due"]
# Verbs of a deadline or a start, after which a day and month is a date too (ends 12/31), but for
# a fraction of something (started 3/4 of the race) and the hours of a whole week (opens 24/7).
EVENT_WORDS = ["ends", "ended", "ending", "expires", "expired", "expiring", "starts", "started",
               "starting", "begins", "began", "closes", "closed", "opens", "opened", "Ends",
               "Expires", "Starts", "Begins"]

# Unit as written: the American singular and plural, the British ones (None: as the American),
# and whether the unit may stand after a blank (a one-letter unit that is also a word or a
# letter of a code must be written against its number: 5A, 3K).
UNITS = [
    ("km", "kilometer", "kilometers", "kilometre", "kilometres", True),
    ("m", "meter", "meters", "metre", "metres", True),
    ("cm", "centimeter", "centimeters", "centimetre", "centimetres", True),
    ("mm", "millimeter", "millimeters", "millimetre", "millimetres", True),
    ("µm", "micrometer", "micrometers", "micrometre", "micrometres", True),
    ("μm", "micrometer", "micrometers", "micrometre", "micrometres", True),
    ("nm", "nanometer", "nanometers", "nanometre", "nanometres", True),
    ("mi", "mile", "miles", None, None, True),
    ("ft", "foot", "feet", None, None, True),
    ("yd", "yard", "yards", None, None, True),
    ("in", "inch", "inches", None, None, False),
    ("kg", "kilogram", "kilograms", None, None, True),
    ("g", "gram", "grams", None, None, True),
    ("mg", "milligram", "milligrams", None, None, True),
    ("µg", "microgram", "micrograms", None, None, True),
    ("μg", "microgram", "micrograms", None, None, True),
    ("t", "ton", "tons", "tonne", "tonnes", True),
    ("lb", "pound", "pounds", None, None, True),
    ("lbs", "pounds", "pounds", None, None, True),
    ("oz", "ounce", "ounces", None, None, True),
    ("st", "stone", "stone", None, None, False),
    ("l", "liter", "liters", "litre", "litres", True),
    ("L", "liter", "liters", "litre", "litres", True),
    ("ml", "milliliter", "milliliters", "millilitre", "millilitres", True),
    ("mL", "milliliter", "milliliters", "millilitre", "millilitres", True),
    ("cl", "centiliter", "centiliters", "centilitre", "centilitres", True),
    ("gal", "gallon", "gallons", None, None, True),
    ("tsp", "teaspoon", "teaspoons", None, None, True),
    ("tbsp", "tablespoon", "tablespoons", None, None, True),
    ("m²", "square meter", "square meters", "square metre", "square metres", True),
    ("m2", "square meter", "square meters", "square metre", "square metres", True),
    ("km²", "square kilometer", "square kilometers", "square kilometre", "square kilometres",
     True),
    ("km2", "square kilometer", "square kilometers", "square kilometre", "square kilometres",
     True),
    ("cm²", "square centimeter", "square centimeters", "square centimetre",
     "square centimetres", True),
    ("ft²", "square foot", "square feet", None, None, True),
    ("sq ft", "square foot", "square feet", None, None, True),
    ("m³", "cubic meter", "cubic meters", "cubic metre", "cubic metres", True),
    ("m3", "cubic meter", "cubic meters", "cubic metre", "cubic metres", True),
    ("km³", "cubic kilometer", "cubic kilometers", "cubic kilometre", "cubic kilometres", True),
    ("cm³", "cubic centimeter", "cubic centimeters", "cubic centimetre", "cubic centimetres",
     True),
    ("cc", "cubic centimeter", "cubic centimeters", "cubic centimetre", "cubic centimetres",
     True),
    ("ha", "hectare", "hectares", None, None, True),
    ("km/h", "kilometer per hour", "kilometers per hour", "kilometre per hour",
     "kilometres per hour", True),
    ("kph", "kilometer per hour", "kilometers per hour", "kilometre per hour",
     "kilometres per hour", True),
    ("mph", "mile per hour", "miles per hour", None, None, True),
    ("m/s", "meter per second", "meters per second", "metre per second", "metres per second",
     True),
    ("°C", "degree Celsius", "degrees Celsius", None, None, True),
    ("℃", "degree Celsius", "degrees Celsius", None, None, True),
    ("°F", "degree Fahrenheit", "degrees Fahrenheit", None, None, True),
    ("℉", "degree Fahrenheit", "degrees Fahrenheit", None, None, True),
    ("°", "degree", "degrees", None, None, False),
    ("K", "kelvin", "kelvins", None, None, False),
    ("h", "hour", "hours", None, None, True),
    ("hr", "hour", "hours", None, None, True),
    ("hrs", "hours", "hours", None, None, True),
    ("min", "minute", "minutes", None, None, True),
    ("mins", "minutes", "minutes", None, None, True),
    ("s", "second", "seconds", None, None, False),
    ("sec", "second", "seconds", None, None, True),
    ("secs", "seconds", "seconds", None, None, True),
    ("ms", "millisecond", "milliseconds", None, None, True),
    ("µs", "microsecond", "microseconds", None, None, True),
    ("ns", "nanosecond", "nanoseconds", None, None, True),
    ("yr", "year", "years", None, None, True),
    ("yrs", "years", "years", None, None, True),
    ("W", "watt", "watts", None, None, True),
    ("kW", "kilowatt", "kilowatts", None, None, True),
    ("MW", "megawatt", "megawatts", None, None, True),
    ("GW", "gigawatt", "gigawatts", None, None, True),
    ("kWh", "kilowatt hour", "kilowatt hours", None, None, True),
    ("MWh", "megawatt hour", "megawatt hours", None, None, True),
    ("V", "volt", "volts", None, None, True),
    ("kV", "kilovolt", "kilovolts", None, None, True),
    ("A", "amp", "amps", None, None, False),
    ("mA", "milliamp", "milliamps", None, None, True),
    ("mAh", "milliamp hour", "milliamp hours", None, None, True),
    ("Hz", "hertz", "hertz", None, None, True),
    ("kHz", "kilohertz", "kilohertz", None, None, True),
    ("MHz", "megahertz", "megahertz", None, None, True),
    ("GHz", "gigahertz", "gigahertz", None, None, True),
    ("KB", "kilobyte", "kilobytes", None, None, True),
    ("kB", "kilobyte", "kilobytes", None, None, True),
    ("MB", "megabyte", "megabytes", None, None, True),
    ("GB", "gigabyte", "gigabytes", None, None, True),
    ("TB", "terabyte", "terabytes", None, None, True),
    ("Mbps", "megabit per second", "megabits per second", None, None, True),
    ("Gbps", "gigabit per second", "gigabits per second", None, None, True),
    ("kbps", "kilobit per second", "kilobits per second", None, None, True),
    ("px", "pixel", "pixels", None, None, True),
    ("pts", "point", "points", None, None, True),
    ("dB", "decibel", "decibels", None, None, True),
    ("cal", "calorie", "calories", None, None, True),
    ("kcal", "kilocalorie", "kilocalories", None, None, True),
    ("mpg", "mile per gallon", "miles per gallon", None, None, True),
    ("psi", "P S I", "P S I", None, None, True),
    ("rpm", "R P M", "R P M", None, None, True),
]
# One-letter units that are also a direction, a letter of a house number or a grade: not read as
# units before a capitalised word (42 W Elm Dr).
CAPITAL_UNITS = ["W", "V", "A", "K", "L"]
# The units that a slash after a number's unit or amount reads as "per" when written alone
# (25 km/h is a unit of its own): a measure's singular.
PER_WORDS = ["hour", "day", "week", "month", "year", "night", "person", "head", "unit", "item",
             "kilo", "pound", "gallon", "liter", "litre", "mile", "minute", "second", "share",
             "serving", "piece", "dozen", "ounce", "page", "seat", "ticket"]
# Nouns that a whole number counts, after which a number of four digits is a count and not a
# year (1500 people, 2024 cards).
COUNT_NOUNS = [
    "people", "persons", "men", "women", "children", "kids", "students", "pupils", "employees",
    "workers", "staff", "jobs", "homes", "houses", "families", "households", "residents",
    "patients", "cases", "deaths", "troops", "soldiers", "members", "users", "customers",
    "visitors", "fans", "votes", "seats", "tickets", "cars", "vehicles", "units", "items",
    "pieces", "copies", "books", "words", "pages", "points", "cards", "games", "runs", "yards",
    "steps", "calories", "dollars", "pounds", "euros", "acres", "miles", "feet", "meters",
    "metres", "kilometers", "kilometres", "times", "participants", "runners", "passengers",
    "applications", "companies", "stores", "shops", "schools", "trees", "animals", "birds",
    "sheep", "cows", "barrels", "tons", "tonnes", "shares", "photos", "pictures", "songs",
]
# Names of currencies by code: the word after one and after more, and a cent's word after one
# and after more (None where a currency's fractions are not read as cents). Codes from
# currencies.py; a writing that names its country is read with it (US$ "U S dollars").
CURRENCY_WORDS = {
    "USD": ("dollar", "dollars", "cent", "cents"),
    "EUR": ("euro", "euros", "cent", "cents"),
    "GBP": ("pound", "pounds", "penny", "pence"),
    "JPY": ("yen", "yen", None, None),
    "CNY": ("yuan", "yuan", None, None),
    "CHF": ("Swiss franc", "Swiss francs", "centime", "centimes"),
    "BRL": ("real", "reais", "centavo", "centavos"),
    "KRW": ("won", "won", None, None),
    "VND": ("dong", "dong", None, None),
    "PHP": ("peso", "pesos", "centavo", "centavos"),
    "INR": ("rupee", "rupees", "paisa", "paise"),
    "TRY": ("lira", "lira", "kurus", "kurus"),
    "PLN": ("zloty", "zlotys", "grosz", "groszy"),
    "RUB": ("ruble", "rubles", "kopek", "kopeks"),
    "UAH": ("hryvnia", "hryvnias", "kopiyka", "kopiyky"),
    "THB": ("baht", "baht", "satang", "satang"),
    "IDR": ("rupiah", "rupiah", None, None),
    "MYR": ("ringgit", "ringgit", "sen", "sen"),
    "SGD": ("Singapore dollar", "Singapore dollars", "cent", "cents"),
    "HKD": ("Hong Kong dollar", "Hong Kong dollars", "cent", "cents"),
    "CAD": ("Canadian dollar", "Canadian dollars", "cent", "cents"),
    "AUD": ("Australian dollar", "Australian dollars", "cent", "cents"),
    "MXN": ("Mexican peso", "Mexican pesos", "centavo", "centavos"),
    "ARS": ("Argentine peso", "Argentine pesos", "centavo", "centavos"),
    "SEK": ("Swedish krona", "Swedish kronor", "ore", "ore"),
    "NOK": ("Norwegian krone", "Norwegian kroner", "ore", "ore"),
    "DKK": ("Danish krone", "Danish kroner", "ore", "ore"),
    "SAR": ("riyal", "riyals", "halala", "halalas"),
    "AED": ("dirham", "dirhams", "fils", "fils"),
    "EGP": ("Egyptian pound", "Egyptian pounds", "piastre", "piastres"),
}
# Writings read otherwise than their currency's words (US$ and USD name the country).
WRITING_WORDS = {"US$": ("U S dollar", "U S dollars"), "USD": ("U S dollar", "U S dollars"),
                 "U$S": ("U S dollar", "U S dollars"), "US-$": ("U S dollar", "U S dollars")}
# The currencies whose amounts are read "one pound twenty" rather than with "and" and cents.
CENTS_WITHOUT_WORD = ["GBP"]
# The currencies whose amounts are also written with a decimal comma before two digits of cents
# (€1,50 "one euro and fifty cents"); with three digits the comma parts thousands (€1,500).
DECIMAL_COMMA_CURRENCIES = ["EUR"]
# Writings of the currencies that English texts put before or after an amount; the letters of
# the other scripts' signs (円, 元, ر.س ...) belong to those scripts' texts.
CURRENCY_CODES = [code for code in currencies.CURRENCIES if code in CURRENCY_WORDS]
NOT_ENGLISH_WRITINGS = ["円", "元", "ر.س", "﷼", "د.إ", "ج.م", "Fr.", "Rp", "RM", "zł"]
# Scale words after an amount, as written, and as read.
SCALES = [("thousand", "thousand"), ("million", "million"), ("billion", "billion"),
          ("trillion", "trillion"), ("k", "thousand"), ("K", "thousand"), ("m", "million"),
          ("mn", "million"), ("mln", "million"), ("M", "million"), ("bn", "billion"),
          ("b", "billion"), ("B", "billion"), ("tn", "trillion"), ("trn", "trillion")]
# Scale words above a billion, for the groups of a number written with commas.
LARGE_SCALES = ["trillion", "quadrillion", "quintillion"]

# Fractions: the denominators read as fractions (any other n/d is read as two numbers, 24/7,
# 9/11, 50/50), the words of the halves and quarters, and the fractions written as one
# character.
FRACTION_DENOMINATORS = [2, 3, 4, 5, 6, 8, 10, 12, 16, 32, 64, 100]
FRACTION_WORDS = {2: ("half", "halves"), 4: ("quarter", "quarters")}
VULGAR_FRACTIONS = {"½": (1, 2), "⅓": (1, 3), "⅔": (2, 3), "¼": (1, 4), "¾": (3, 4),
                    "⅕": (1, 5), "⅖": (2, 5), "⅗": (3, 5), "⅘": (4, 5), "⅙": (1, 6),
                    "⅚": (5, 6), "⅛": (1, 8), "⅜": (3, 8), "⅝": (5, 8), "⅞": (7, 8)}
# Nouns that a size in inches describes (a 27" screen: "twenty seven inch screen").
INCH_NOUNS = ["screen", "monitor", "display", "TV", "television", "laptop", "tablet", "pizza",
              "wheel", "wheels", "rims", "tires", "tyres", "speaker", "subwoofer", "pan"]
# Nouns before which a fraction is "of a" (3/4 cup: three quarters of a cup), and those said
# with a vowel first, before which it is "of an" (3/4 inch: three quarters of an inch).
FRACTION_NOUNS = ["cup", "teaspoon", "tablespoon", "mile", "pound", "minute",
                  "second", "day", "week", "month", "year", "liter", "litre", "gallon", "pint",
                  "kilo", "kilogram", "meter", "metre", "glass", "bottle", "loaf", "dozen"]
FRACTION_NOUNS_AN = ["inch", "ounce", "hour", "acre"]
# Words before which a measure (3/4 inch, 1/2 hour) is an amount: "three quarters of an inch
# thick", "half an hour to cook". Before any other word in small letters, and after an article or
# a determiner, the measure describes a noun: "a three quarter inch pipe", "a half hour drive".
AMOUNT_FOLLOWERS = [
    "of", "thick", "long", "wide", "deep", "high", "tall", "away", "ago", "old", "late", "early",
    "later", "earlier", "sooner", "longer", "shorter", "more", "less", "left", "too", "apart",
    "off", "short", "each", "per", "a", "an", "the", "and", "or", "nor", "but", "so", "than",
    "then", "to", "in", "into", "on", "onto", "at", "by", "for", "from", "with", "without",
    "within", "over", "under", "up", "down", "out", "around", "across", "through", "past",
    "before", "after", "until", "till", "since", "during", "between", "behind", "ahead", "beyond",
    "below", "above", "along", "toward", "towards", "if", "when", "while", "as", "because",
    "is", "are", "was", "were", "be", "been", "will", "would", "can", "could", "should", "must",
    "may", "might", "shall", "has", "have", "had", "does", "do", "did", "makes", "make", "made",
    "takes", "take", "took", "gives", "give", "gave", "costs", "cost", "goes", "went", "remains",
    "remain", "remained", "it", "he", "she", "we", "they", "you", "i", "his", "her", "its",
    "their", "our", "my", "your", "this", "that", "these", "those", "not", "only", "just", "yet",
    "already", "which", "who", "where", "there", "here", "every", "all", "any", "some", "no",
    "also", "still", "again", "now", "today", "tonight", "yesterday", "tomorrow", "ever",
    "overnight", "worth", "instead", "total", "altogether", "apiece", "ago",
]
# Words before a measure that make it describe the noun after it (a 1/2 inch bit).
MEASURE_DETERMINERS = ["a", "an", "the", "this", "that", "each", "every", "A", "An", "The",
                       "This", "That", "Each", "Every"]

# Words after which a number is dialled, digit by digit (call 911).
DIAL_WORDS = ["call", "dial", "text", "phone"]
# Abbreviations written before a number, with their dot or without it; those that are also a
# word or a letter (a name, art, c) only with it.
NUMBERED_ABBREVIATIONS = [("pp", "pages"), ("Fig", "Figure"), ("fig", "figure"),
                          ("Figs", "Figures"), ("figs", "figures"), ("Vol", "Volume"),
                          ("vol", "volume"), ("Vols", "Volumes"), ("vols", "volumes"),
                          ("Ch", "Chapter"), ("ch", "chapter"), ("Chs", "Chapters"),
                          ("Sec", "Section"), ("Sect", "Section"), ("sect", "section"),
                          ("Eq", "Equation"), ("Eqs", "Equations"), ("Rte", "Route"),
                          ("Hwy", "Highway"), ("approx", "approximately"),
                          ("Approx", "Approximately"), ("pg", "page"), ("Pg", "Page"),
                          ("pgs", "pages"), ("Bk", "Book"), ("bk", "book"),
                          ("Ext", "Extension"), ("ext", "extension")]
NUMBERED_ABBREVIATIONS_WITH_DOT = [("p", "page"), ("Ed", "Edition"), ("ed", "edition"),
                                   ("Ex", "Example"), ("Art", "Article"), ("Pt", "Part"),
                                   ("ca", "circa"), ("c", "circa"), ("Tab", "Table"),
                                   ("tab", "table"), ("Para", "Paragraph"),
                                   ("para", "paragraph"), ("Ref", "Reference"),
                                   ("ref", "reference"), ("Op", "Opus"), ("op", "opus"),
                                   ("min", "minimum"), ("max", "maximum"), ("est", "estimated"),
                                   ("Est", "Estimated")]
# Abbreviations with their dot that read otherwise before a year (est. 1990 "established
# nineteen ninety", est. 500 "estimated five hundred").
YEAR_ABBREVIATIONS = [("est", "established"), ("Est", "Established")]
# Abbreviations read as their words wherever they stand: their dot ends no sentence.
WORD_ABBREVIATIONS = [("e.g.", "for example"), ("E.g.", "For example"), ("i.e.", "that is"),
                      ("I.e.", "That is"), ("cf.", "compare"), ("Cf.", "Compare"),
                      ("vs.", "versus"), ("Vs.", "Versus"), ("viz.", "namely"),
                      ("Viz.", "Namely")]
# Signs between or before numbers, as read.
SIGNS = [("×", "times"), ("÷", "divided by"), ("±", "plus or minus"), ("≈", "approximately"),
         ("≤", "less than or equal to"), ("≥", "greater than or equal to"), ("≠", "not equal to"),
         ("‰", "per mille"), ("№", "number")]
OPERATORS = [("+", "plus"), ("-", "minus"), ("−", "minus"), ("×", "times"), ("x", "times"),
             ("*", "times"), ("/", "divided by"), ("÷", "divided by")]

# Time zones written in capitals, read letter by letter.
TIME_ZONES = ["UTC", "GMT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT", "AKST",
              "AKDT", "HST", "AST", "ADT", "NST", "BST", "IST", "CET", "CEST", "EET", "EEST",
              "JST", "KST", "AEST", "AEDT", "ACST", "AWST", "NZST", "NZDT", "SGT"]

# Roman numerals: nouns after which one is a cardinal (Chapter IV, World War II), and the
# largest one read; after any other capitalised name a numeral of I, V and X from II is a
# regnal ordinal (Henry VIII).
ROMAN_NOUNS = ["Chapter", "Part", "Volume", "Vol", "Book", "Act", "Scene", "Section", "Article",
               "Title", "Phase", "Level", "Stage", "Class", "Type", "Category", "Grade",
               "Appendix", "Annex", "Schedule", "Episode", "Season", "Series", "Round", "Psalm",
               "Canto", "Item", "Step", "Unit", "Lesson", "Table", "Figure", "Plate", "War",
               "Bowl", "Apollo", "Rocky", "Mark", "Henry's", "Number", "No"]
ROMAN_LARGEST = 200
# Names that take a regnal numeral also where they begin a sentence (Henry VIII had six wives);
# after a word of the sentence any capitalised name does (met Sam II), but for these words.
REGNAL_NAMES = ["Henry", "Edward", "George", "William", "Elizabeth", "Charles", "James", "Louis",
                "John", "Paul", "Pius", "Benedict", "Gregory", "Leo", "Richard", "Mary",
                "Frederick", "Philip", "Alexander", "Peter", "Catherine", "Nicholas", "Ivan",
                "Alfonso", "Ferdinand", "Carlos", "Juan", "Francis", "Innocent", "Clement",
                "Urban", "Boniface", "Ludwig", "Otto", "Rudolf", "Wilhelm", "Gustav", "Olaf",
                "Christian", "Umberto", "Constantine", "Ramesses", "Ptolemy", "Darius", "Cyrus",
                "Pedro", "Manuel", "Sebastian", "Rama", "David", "Robert", "Malcolm", "Alfred",
                "Harold", "Stephen", "Matilda", "Anne", "Victor", "Sam", "Tom", "Joe", "Jim",
                "Frank", "Bill", "Bob", "Ted", "Harry", "Martin", "Thomas", "Joseph", "Michael"]
# Capitalised words before numbers that count or number a range (Pages 300-400), no maker's name
# before a model's code.
RANGE_NOUNS = ["Pages", "Pp", "Rooms", "Room", "Rows", "Row", "Seats", "Lines", "Line", "Nos",
               "Numbers", "Units", "Items", "Years", "Ages", "Between", "About", "Around",
               "Approximately", "Roughly", "Some", "Only", "Over", "Under", "Exits", "Exit",
               "Route", "Routes", "Highway", "Interstate", "Gates", "Gate", "Floors", "Apartments"]
# Capitalised words that are no name before a numeral (I in "So I went" is no numeral anyway).
NOT_NAMES = ["The", "A", "An", "In", "On", "At", "To", "Of", "And", "Or", "But", "If", "So",
             "As", "By", "For", "From", "With", "Is", "It", "This", "That", "We", "You", "He",
             "She", "They", "My", "Our", "Your", "His", "Her", "Their", "Its", "Did", "Do", "Can",
             "Will", "Was", "Were", "Are", "Has", "Have", "Had", "Not", "Yes", "No", "Then"]

# Addresses: street types as written and read; the directions; the states and the districts,
# whose codes after a city are read as their names; codes that are also words stand for a state
# only before a ZIP code.
STREETS = [("St", "Street"), ("Ave", "Avenue"), ("Av", "Avenue"), ("Blvd", "Boulevard"),
           ("Rd", "Road"), ("Dr", "Drive"), ("Ln", "Lane"), ("Ct", "Court"), ("Pl", "Place"),
           ("Pkwy", "Parkway"), ("Hwy", "Highway"), ("Expy", "Expressway"), ("Fwy", "Freeway"),
           ("Sq", "Square"), ("Ter", "Terrace"), ("Cir", "Circle"), ("Trl", "Trail"),
           ("Tpke", "Turnpike"), ("Cres", "Crescent"), ("Hts", "Heights")]
DIRECTIONS = [("N", "North"), ("S", "South"), ("E", "East"), ("W", "West"), ("NE", "Northeast"),
              ("NW", "Northwest"), ("SE", "Southeast"), ("SW", "Southwest")]
UNIT_WORDS = [("Apt", "Apartment"), ("Ste", "Suite"), ("Bldg", "Building"), ("Rm", "Room"),
              ("Fl", "Floor")]
STATES = {
    "AL": "Alabama", "AK": "Alaska", "AZ": "Arizona", "AR": "Arkansas", "CA": "California",
    "CO": "Colorado", "CT": "Connecticut", "DE": "Delaware", "FL": "Florida", "GA": "Georgia",
    "HI": "Hawaii", "ID": "Idaho", "IL": "Illinois", "IN": "Indiana", "IA": "Iowa",
    "KS": "Kansas", "KY": "Kentucky", "LA": "Louisiana", "ME": "Maine", "MD": "Maryland",
    "MA": "Massachusetts", "MI": "Michigan", "MN": "Minnesota", "MS": "Mississippi",
    "MO": "Missouri", "MT": "Montana", "NE": "Nebraska", "NV": "Nevada", "NH": "New Hampshire",
    "NJ": "New Jersey", "NM": "New Mexico", "NY": "New York", "NC": "North Carolina",
    "ND": "North Dakota", "OH": "Ohio", "OK": "Oklahoma", "OR": "Oregon", "PA": "Pennsylvania",
    "RI": "Rhode Island", "SC": "South Carolina", "SD": "South Dakota", "TN": "Tennessee",
    "TX": "Texas", "UT": "Utah", "VT": "Vermont", "VA": "Virginia", "WA": "Washington",
    "WV": "West Virginia", "WI": "Wisconsin", "WY": "Wyoming", "DC": "D C", "PR": "Puerto Rico",
}
STATE_CODES_THAT_ARE_WORDS = ["HI", "IN", "ME", "OH", "OK", "OR", "LA", "MA", "PA", "DE",
                              "CO", "ID", "MO", "MD", "NE", "AL", "MS", "MI", "AR", "GA"]

# Prepositions after which a state's code stands for the state (she lives in TX), before the end
# of a clause or one of the words that may follow a place; codes that name other things as often
# (PR, MS, SD) are read so only after a city.
PLACE_PREPOSITIONS = ["in", "from", "to", "near", "across", "outside", "throughout", "around",
                      "of", "In", "From", "To", "Near", "Across", "Outside", "Throughout"]
PLACE_FOLLOWERS = ["and", "or", "to", "from", "in", "on", "at", "for", "with", "is", "are", "was",
                   "were", "has", "have", "had", "will", "but", "since", "until", "before",
                   "after", "last", "this", "next", "every", "where", "now", "today", "then"]
NOT_ONLY_STATES = ["PR", "MS", "SD"]

TITLES_FILE = pathlib.Path(__file__).resolve().parents[2] / "titles.txt"

# The digit 0 inside a year or a time, read "oh" (1905, 9:05).
OH = "oh"
# The words of the tens of a decade written in the plural (the 1980s, the '90s).
DECADES = ["tens", "twenties", "thirties", "forties", "fifties", "sixties", "seventies",
           "eighties", "nineties"]
# Eras after (or before) a year, read letter by letter.
ERAS = ["BC", "BCE", "AD", "CE", "B.C.", "B.C.E.", "A.D.", "C.E."]

# --- pieces ----------------------------------------------------------------------------------

NOT_AFTER_NUMBER = "(?<![0-9A-Za-z])(?<![0-9][.,])"
# A number ends where no digit, no decimal and no letter goes on.
END = "(?![0-9]|[.,][0-9])"
# A whole number with or without commas between its groups of three.
INT = "(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)"
DEC = f"(?:{INT}(?:\\.[0-9]+)?)"
MINUS = "(?:-|−)"
HOUR = "(?:[01]?[0-9]|2[0-3])"
DAY = "(?:3[01]|[12][0-9]|0?[1-9])"
MONTH = "(?:1[0-2]|0?[1-9])"
# "a.m.", "am", "AM", "a. m."; its last dot is left to end a sentence before a capital or the end.
AMPM_REST = "(?:\\. ?)?[Mm](?:\\.(?![ \\t]*(?:[A-Z\"“]|$|\\n)))?(?![A-Za-z])"
# An abbreviation's dot, left to end a sentence before a capital, a quote or the end.
ABBREVIATION_DOT = "(?:\\.(?![ \\t]*(?:[A-Z\"“]|$|\\n)))?"
# The dot of a unit's abbreviation, read with it only where the sentence plainly goes on after it
# (5 ft. 11 in. tall, 16 oz. of): before anything else it may end the sentence.
MID_SENTENCE_DOT = "(?:\\.(?=[ \\t]+[a-z0-9]))?"
APOSTROPHE = "(?:'|’)"


def esc(text):
    """`text` as a literal of a pattern."""
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\/-" else c for c in text)


def words_pattern(words):
    return "(?:" + "|".join(esc(w) for w in sorted(words, key=lambda w: (-len(w), w))) + ")"


def either_case(words):
    """Each word as written, in small letters, with its first letter capital, and in capitals."""
    out = []
    for w in words:
        for form in (w, w.lower(), w[0].upper() + w[1:], w.upper()):
            if form not in out:
                out.append(form)
    return out


def after_word(words):
    """A lookbehind: one of `words`, as a word of its own, and a blank stand before."""
    return "(?<=" + "|".join(f"(?<![A-Za-z]){esc(w)} " for w in words) + ")"


# A piece is (pattern, terms): its terms name its groups from 1. A literal is added only where a
# group took part with some text, so that each literal is tied to a group of its piece.

def wrap(piece):
    """The piece inside a group of its own, its group 1: a literal tied to it is added wherever
    the piece matched."""
    pattern, terms = piece
    return f"({pattern})", renumber(terms, 1)


def say(piece, before="", after=""):
    """The piece with words said before and after it wherever it matched."""
    pattern, terms = wrap(piece)
    return pattern, ([f"$1:{before}"] if before else []) + terms + (
        [f"$1:{after}"] if after else [])


def parts(*pieces):
    """The pieces one after another (a string is a piece without groups): the pattern, the terms
    of each piece renumbered, to be put in the order the reading asks, and the number of each
    piece's first group (that of a wrapped piece stands for the whole piece)."""
    pattern = ""
    each = []
    firsts = []
    offset = 0
    for piece in pieces:
        if isinstance(piece, str):
            piece = (piece, [])
        p, t = piece
        each.append(renumber(t, offset))
        firsts.append(offset + 1)
        offset += count_groups(p)
        pattern += p
    return pattern, each, firsts


def seq(*pieces):
    """The pieces one after another, read in that order."""
    pattern, each, _ = parts(*pieces)
    return pattern, [t for terms in each for t in terms]


def alt(*branches):
    """The first of the branches that matches (see merge in __init__.py)."""
    pattern, terms, _ = _merge(list(branches), 0)
    return pattern, terms


def opt(piece):
    pattern, terms = piece
    return f"(?:{pattern})?", terms


def text_of(pattern, text):
    """A piece of one group that reads `text` where it matched some text."""
    return f"({pattern})", [f"$1:{text}"]


def kept(pattern):
    """A piece of one group that keeps what it matched."""
    return f"({pattern})", ["$1"]


def read(pattern, action):
    return f"({pattern})", [f"{action}($1)"]


def cardinal(pattern=INT):
    return read(pattern, "EnNum2Int")


def decimal(pattern=DEC):
    return read(pattern, "EnNum2Dec")


def ordinal(pattern=INT):
    return read(pattern, "EnNum2Ord")


def digits(pattern):
    return read(pattern, "EnNum2Str")


def mapped(pattern, name):
    return f"({pattern})", [f"$1:map:{name}"]


def minus():
    """A minus sign before a number, read "minus"."""
    return opt(text_of(MINUS, "minus "))


def rule(r, piece, prefix="", suffix=""):
    """Adds the piece as a rule."""
    pattern, terms = seq(prefix, piece, suffix)
    if count_groups(pattern) > 39:
        raise ValueError(f"{count_groups(pattern)} groups: more than PCRE's offset vector holds")
    r.add(pattern, "+".join(terms))


# --- numbers as words --------------------------------------------------------------------------

ONES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
TEENS = ["ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
         "eighteen", "nineteen"]
TENS = ["", "ten", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
ORDINAL_WORDS = {"one": "first", "two": "second", "three": "third", "five": "fifth",
                 "eight": "eighth", "nine": "ninth", "twelve": "twelfth"}


def spelled(n, british):
    """The cardinal of 0 < n < 1000 for the tables of Roman numerals (the rules read the
    numbers of the text with the actions)."""
    words = []
    if n >= 100:
        words += [ONES[n // 100], "hundred"]
        n %= 100
        if n and british:
            words.append("and")
    if n >= 20:
        words.append(TENS[n // 10])
        if n % 10:
            words.append(ONES[n % 10])
    elif n >= 10:
        words.append(TEENS[n - 10])
    elif n:
        words.append(ONES[n])
    return " ".join(words)


def spelled_ordinal(n, british):
    words = spelled(n, british).split()
    last = words[-1]
    if last in ORDINAL_WORDS:
        words[-1] = ORDINAL_WORDS[last]
    elif last.endswith("y"):
        words[-1] = last[:-1] + "ieth"
    else:
        words[-1] = last + "th"
    return " ".join(words)


def roman(n):
    out = ""
    for value, letters in ((100, "C"), (90, "XC"), (50, "L"), (40, "XL"), (10, "X"), (9, "IX"),
                           (5, "V"), (4, "IV"), (1, "I")):
        while n >= value:
            out += letters
            n -= value
    return out


# --- the rules -------------------------------------------------------------------------------

def described_noun():
    """A lookahead: a blank and a word in small letters that a measure before it describes (a
    3/4 inch pipe, a 12 in. pizza), not one after which the measure is an amount."""
    followers = words_pattern(AMOUNT_FOLLOWERS)
    return (f"(?={B}(?!{followers}(?![A-Za-z]))(?![a-z]*(?:ly|ed)(?![A-Za-z]))[a-z]+"
            "(?![A-Za-z'’-]))")


def titles():
    """The English titles of titles.txt: (title, word), the word capitalised."""
    rows = []
    for line in TITLES_FILE.read_text(encoding="utf-8").splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0] == "english":
            word = " ".join(fields[2:])
            rows.append((fields[1], word[0].upper() + word[1:]))
    return rows


class English:
    """The rules and tables of one variety, American (british False) or British."""

    def __init__(self, british):
        self.british = british
        self.r = Rules()

    def add(self, piece, prefix="", suffix=""):
        rule(self.r, piece, prefix, suffix)

    def comment(self, text):
        self.r.comment(text)

    def unit_word(self, row, many):
        _, us_one, us_many, uk_one, uk_many, _ = row
        if self.british:
            return (uk_many or us_many) if many else (uk_one or us_one)
        return us_many if many else us_one

    # Pieces ----------------------------------------------------------------------------------

    @staticmethod
    def year():
        """A year from 1000 to 2099 as years are said: 1900 "nineteen hundred", 1905 "nineteen
        oh five", 1999 "nineteen ninety nine", 1066 "ten sixty six", 2006 "two thousand six"
        (British "two thousand and six"), 2024 "twenty twenty four"."""
        return alt(
            cardinal("100[0-9]|200[0-9]"),
            seq(cardinal("1[0-9]"), text_of("00", " hundred")),
            seq(cardinal("1[0-9]|20"), text_of("0", f" {OH} "), cardinal("[1-9]")),
            seq(cardinal("1[0-9]|20"), say(cardinal("[1-9][0-9]"), " ")),
        )

    @staticmethod
    def pairs():
        """A number of three or four digits read in pairs, as a house or model number: 123 "one
        twenty three", 105 "one oh five", 1600 "sixteen hundred", 4090 "forty ninety"."""
        return alt(
            seq(cardinal("[1-9][0-9]?"), text_of("00", " hundred")),
            seq(cardinal("[1-9][0-9]?"), text_of("0", f" {OH} "), cardinal("[1-9]")),
            seq(cardinal("[1-9][0-9]?"), say(cardinal("[1-9][0-9]"), " ")),
        )

    @staticmethod
    def short_year():
        """A date's year of two digits: 21 "twenty one", 07 "oh seven"."""
        return alt(seq(text_of("0", f"{OH} "), cardinal("[1-9]")),
                   text_of("00", f"{OH} {OH}"), cardinal("[1-9][0-9]"))

    @staticmethod
    def day(pattern=DAY, suffix="(?:st|nd|rd|th)?"):
        return wrap(seq(ordinal(pattern), suffix))

    @staticmethod
    def month_name():
        names = MONTHS + [a for a, _ in MONTH_ABBREVIATIONS]
        return wrap(seq(mapped(words_pattern(names), "month_name"), "\\.?"))

    @staticmethod
    def month_number(pattern=MONTH):
        return wrap(mapped(pattern, "month"))

    def date(self, pieces, order, day_first=None):
        """A date: `pieces` in written order, `order` the indexes of the day (an ordinal), the
        month (a name) and the year (None without one) among them. Read the American way ("May
        fourteenth, twenty twenty one") or, with day_first (by default for British English), as
        "the fourteenth of May, twenty twenty one"; day_first False with British English reads
        "May the fourteenth"."""
        if day_first is None:
            day_first = self.british
        pattern, each, firsts = parts(*pieces)
        d, m, y = order
        if day_first:
            terms = [f"${firsts[d]}:the "] + each[d] + [f"${firsts[m]}: of "] + each[m]
        else:
            terms = each[m] + [f"${firsts[d]}: the " if self.british else f"${firsts[d]}: "]
            terms += each[d]
        if y is not None:
            terms += [f"${firsts[y]}:, "] + each[y]
        return pattern, terms

    def fraction(self, mixed):
        """A fraction n/d of the denominators of FRACTION_DENOMINATORS: 1/2 "one half", 3/4 "three
        quarters", 31/32 "thirty one thirty seconds"; after a whole number (mixed) one part is "a
        half", "a third"."""
        one = "a" if mixed else "one"
        other = "|".join(str(d) for d in FRACTION_DENOMINATORS if d not in FRACTION_WORDS)
        branches = []
        for d, (single, plural) in FRACTION_WORDS.items():
            branches.append(seq(text_of("1", one), text_of(f"/{d}", f" {single}")))
        branches.append(seq(text_of("1", one), "/", say(ordinal(other), " ")))
        for d, (single, plural) in FRACTION_WORDS.items():
            branches.append(seq(cardinal("[1-9][0-9]?"), text_of(f"/{d}", f" {plural}")))
        branches.append(seq(cardinal("[1-9][0-9]?"), "/", say(ordinal(other), " ", "s")))
        return alt(*branches)

    @staticmethod
    def duration(hours, minutes):
        """A duration of hours, minutes and seconds (H:MM:SS) whose hours and minutes are zero,
        one or more: its parts that are not zero named, one in the singular, "and" before the
        last."""
        parts = {
            "zero": {"hour": "0?0", "minute": "00", "second": "00"},
            "one": {"hour": "0?1", "minute": "01", "second": "01"},
            "many": {"hour": "(?!0?[01]:)[0-9]{1,2}", "minute": "(?!0[01])[0-5][0-9]",
                     "second": "(?!0[01])[0-5][0-9]"},
        }

        def part(unit, kind):
            if kind == "zero":
                return (parts["zero"][unit], [])
            if kind == "one":
                return text_of(parts["one"][unit], f"one {unit}")
            return say(cardinal(parts["many"][unit]), after=f" {unit}s")

        branches = []
        for seconds in ("zero", "one", "many"):
            kinds = [("hour", hours), ("minute", minutes), ("second", seconds)]
            said = [unit for unit, kind in kinds if kind != "zero"]
            if not said:
                continue  # 0:00:00 is read as a time
            pieces = []
            for n, (unit, kind) in enumerate(kinds):
                piece = part(unit, kind)
                if kind != "zero" and unit != said[0]:
                    piece = say(piece, before=" and " if unit == said[-1] else " ")
                pieces += ([":"] if n else []) + [piece]
            branches.append(seq(*pieces))
        return alt(*branches) if branches else ("(?!)", [])

    # The rules, class by class ---------------------------------------------------------------

    def rules(self):
        self.large_numbers()
        self.dates()
        self.times()
        self.ordinals_and_decades()
        self.money()
        self.scaled_counts()
        self.phone_numbers()
        self.addresses()
        self.units()
        self.fractions()
        self.years()
        self.roman_numerals()
        self.signs()
        self.plain_numbers()
        return self.r

    def large_numbers(self):
        self.comment("""
Numbers of more than twelve digits written in groups of three with commas: each group with its
scale word, a group of zeros left out (124,444,234,854,823,834,553)""")
        for groups in (7, 6, 5):
            scales = LARGE_SCALES[:groups - 4][::-1]
            pieces = [minus(), say(cardinal("[0-9]{1,3}"), after=f" {scales[0]}")]
            for scale in scales[1:]:
                pieces += [",", alt(("000", []),
                                    say(cardinal("[0-9]{3}"), before=" ", after=f" {scale}"))]
            pieces += [",", alt(("000,000,000,000", []),
                                say(cardinal("[0-9]{3}(?:,[0-9]{3}){3}"), before=" "))]
            self.add(seq(*pieces), prefix=NOT_AFTER_NUMBER, suffix=END)

    def dates(self):
        self.comment("""
Dates: the day is an ordinal and the month its name, the year as years are said. American
English reads "May fourteenth, twenty twenty one", British English "the fourteenth of May, twenty
twenty one" (a date written with the month's name in the order written: 14 May 2021 "the
fourteenth of May", British May 14 "May the fourteenth"). 2021-05-14; 05/14/2021 and 5-14-21
with the month first in American English, the day first in British English, a day above 12
first or second as it stands; 14.05.2021 with the day first; Jan. 15, 2020 and 15 Jan 2020; 5/14
after "on", "by", "until" and the like; ranges of days (Jan 5-10 "January fifth to tenth") and
of weekdays (Mon-Fri "Monday to Friday")""")
        year = wrap(self.year())
        short = wrap(self.short_year())
        big = "(?:1[3-9]|2[0-9]|3[01])"
        self.add(self.date([year, "-", self.month_number("1[0-2]|0[1-9]"), "-",
                            self.day("3[01]|[12][0-9]|0[1-9]", "")], (4, 2, 0)),
                 prefix="(?<![0-9./-])", suffix="(?![0-9]|[-/.][0-9])")
        for years in (year, short):
            for separator in ("/", "-", "\\."):
                if separator == "\\." and years is short:
                    continue  # 1.2.10 is a version
                branches = [
                    self.date([self.day(big, ""), separator, self.month_number(), separator,
                               years], (0, 2, 4)),
                    self.date([self.month_number(), separator, self.day(big, ""), separator,
                               years], (2, 0, 4)),
                ]
                if separator == "\\." or self.british:
                    branches.append(self.date([self.day(DAY, ""), separator, self.month_number(),
                                               separator, years], (0, 2, 4)))
                else:
                    branches.append(self.date([self.month_number(), separator, self.day(DAY, ""),
                                               separator, years], (2, 0, 4)))
                # (three rules: one of them matches a date, and its groups would not fit one)
                for branch in branches:
                    self.add(branch, prefix="(?<![0-9./-])", suffix="(?![0-9]|[-/.,][0-9])")
        after_date = "(?![0-9A-Za-z]|[.,:][0-9])"
        year_after = opt(seq(",?", B, year))
        self.add(self.date([self.month_name(), B, self.day(), year_after], (2, 0, 3),
                           day_first=False), prefix="(?<![A-Za-z])", suffix=after_date)
        self.add(self.date([self.day(), B, f"(?:of{B})?", self.month_name(), year_after],
                           (0, 3, 4), day_first=True),
                 prefix=NOT_AFTER_NUMBER + "(?<![Tt]he )", suffix=after_date)
        self.comment("A month's abbreviation before a year, a weekday's before a date")
        abbreviations = [a for a, _ in MONTH_ABBREVIATIONS]
        self.add(seq(mapped(words_pattern(abbreviations), "month_name"), "\\.?"),
                 prefix="(?<![A-Za-z])", suffix=f"(?={B}(?:1[0-9]|20)[0-9]{{2}}(?![0-9]))")
        # (a range of weekdays: Mon-Fri "Monday to Friday")
        weekday = words_pattern(WEEKDAY_ABBREVIATIONS)
        self.add(seq(mapped(weekday, "weekday"), "\\.?", text_of(f"{BO}(?:-|–){BO}", " to "),
                     mapped(weekday, "weekday"), MID_SENTENCE_DOT),
                 prefix="(?<![A-Za-z])", suffix="(?![A-Za-z])")
        # (a range of days after a month: Jan 5-10 "January fifth to tenth")
        self.add(seq(self.month_name(), B, say(self.day(DAY, ""), before=" "),
                     text_of("(?:-|–)", " to "),
                     self.day()), prefix="(?<![A-Za-z])", suffix=after_date)
        self.add(seq(mapped(words_pattern(WEEKDAY_ABBREVIATIONS), "weekday"), "\\.?"),
                 prefix="(?<![A-Za-z])",
                 suffix=f"(?=,?{B}(?:[0-9]|{words_pattern(MONTHS + abbreviations)}))")
        short_dates = [
            self.date([self.day(big, ""), "/", self.month_number()], (0, 2, None)),
            self.date([self.month_number(), "/", self.day(big, "")], (2, 0, None))]
        if self.british:
            short_dates.append(self.date([self.day(DAY, ""), "/", self.month_number()],
                                         (0, 2, None)))
        else:
            short_dates.append(self.date([self.month_number(), "/", self.day(DAY, "")],
                                         (2, 0, None)))
        # (by after a change is no date's: grew by 1/3)
        not_change = "".join(f"(?<!{esc(w)} by )" for w in CHANGE_WORDS)
        for short_date in short_dates:
            self.add(short_date, prefix=after_word(DATE_WORDS + ["the"]) + not_change,
                     suffix="(?![0-9]|[-/.,][0-9])")
        denominators = "|".join(str(d) for d in FRACTION_DENOMINATORS)
        fraction_of = f"[0-9]{{1,2}}/(?:{denominators}){B}of(?![A-Za-z])"
        for short_date in short_dates:
            self.add(short_date,
                     prefix=after_word(EVENT_WORDS) + f"(?!24/7(?![0-9])|{fraction_of})",
                     suffix="(?![0-9]|[-/.,][0-9])")

    def times(self):
        self.comment("""
Times of day: 10am, 10 a.m., 1:00a.m. and 10:30 PM are "ten A M", "one A M", "ten thirty P M"
(the last dot of a.m. stays to end a sentence before a capital or the end); 9:05 "nine oh five";
14:00 "fourteen hundred", 10:00 "ten o'clock", 0:30 "zero thirty". Durations of hours, minutes
and seconds (1:01:01, 3:12:45) name their parts. A ratio or a score with a colon (2:1) is read
with "to". Time zones letter by letter, with their offsets (UTC+2 "U T C plus two").""")
        minutes = alt(("00", []), seq(text_of("0", f" {OH} "), cardinal("[1-9]")),
                      say(cardinal("[1-5][0-9]"), " "))
        self.add(seq(cardinal("1[0-2]|0?[1-9]"), opt(seq(":", minutes)), BO,
                     alt(text_of("[Aa]", " A M"), text_of("[Pp]", " P M")), AMPM_REST),
                 prefix="(?<![0-9:.,])")
        self.add(alt(
            seq(cardinal("1[3-9]|2[0-3]"), text_of(":00", " hundred")),
            seq(text_of("00?", "zero"), text_of(":00", " hundred")),
            seq(cardinal("1[0-2]|0?[1-9]"), text_of(":00", " o'clock")),
            seq(alt(text_of("00?", "zero"), cardinal(HOUR)), ":", minutes)),
            prefix="(?<![0-9:.,])", suffix="(?![0-9]|[:.,][0-9])")
        for hours in ("zero", "one", "many"):
            for minutes in ("zero", "one", "many"):
                self.add(self.duration(hours, minutes), prefix="(?<![0-9:.,])",
                         suffix="(?![0-9]|[:.,][0-9])")
        self.add(seq(cardinal("[0-9]{1,2}"), text_of(":", " to "), cardinal("[0-9]")),
                 prefix="(?<![0-9:.,])", suffix="(?![0-9]|[:.,][0-9])")
        self.add(seq(read(words_pattern(TIME_ZONES), "EnLetterSpaceLetter"),
                     opt(seq(alt(text_of("\\+", " plus "), text_of(MINUS, " minus ")),
                             cardinal("1[0-4]|0?[0-9]"),
                             opt(seq(text_of(":", " "), cardinal("[0-5][0-9]")))))),
                 prefix="(?<![A-Za-z])", suffix="(?![A-Za-z0-9])")

    def money(self):
        self.comment("""
Money: the sign or code of a currency before the amount ($25, £5.50, US$76.3 trillion, EUR 100)
or after it (5 €, 100 EUR): one dollar and more dollars, the cents read as cents ($1.20 "one
dollar and twenty cents", $0.02 "two cents", $.50 "fifty cents"), pounds "one pound twenty"; a
scale word after the amount comes before the currency (£3.5bn "three point five billion pounds",
$5k "five thousand dollars"); a minus before the sign (-$5) is read first. 50¢ and 50p are
cents and pence; a range with one sign ($5-10) is "five to ten dollars".""")
        writings = [w for w, code in currencies.writings(CURRENCY_CODES)
                    if w not in NOT_ENGLISH_WRITINGS]

        def written(subset):
            return trie_pattern(subset)

        with_cents = [w for w in writings if CURRENCY_WORDS[currencies.code_of(w)][2]]
        word_cents = [w for w in with_cents
                      if currencies.code_of(w) not in CENTS_WITHOUT_WORD]
        plain_cents = [w for w in with_cents if currencies.code_of(w) in CENTS_WITHOUT_WORD]
        scale = trie_pattern([w for w, _ in SCALES])
        end = f"(?![0-9]|[.,][0-9]|{BO}{scale}(?![A-Za-z]))"
        sign_minus = f"(?:({MINUS}))?"

        def before(subset, amount, terms):
            """A rule of the sign before the amount: `terms` with {w} for the sign's group and
            {a}, {b}, {c} for the amount's."""
            groups = count_groups(amount)
            names = {"w": "$2"}
            names.update({"abc"[i - 1]: f"${i + 2}" for i in range(1, groups + 1)})
            pattern = f"(?<![0-9A-Za-z]){sign_minus}({written(subset)}){BO}{amount}"
            self.r.add(pattern, "+".join(["$1:minus "] + [t.format(**names) for t in terms]))

        def after(subset, amount, terms):
            groups = count_groups(amount)
            names = {"w": f"${groups + 2}"}
            names.update({"abc"[i - 1]: f"${i + 1}" for i in range(1, groups + 1)})
            pattern = (f"{NOT_AFTER_NUMBER}{sign_minus}{amount}{BO}({written(subset)})"
                       "(?![A-Za-z0-9])")
            self.r.add(pattern, "+".join(["$1:minus "] + [t.format(**names) for t in terms]))

        one = ["{a}:one ", "{w}:map:currency_one"]
        many = ["EnNum2Int({a})", "{a}: ", "{w}:map:currency_many"]
        one_and = ["{a}:one ", "{w}:map:currency_one", "{a}: and "]
        many_and = ["EnNum2Int({a})", "{a}: ", "{w}:map:currency_many", "{a}: and "]
        a_cent = ["{b}:one ", "{w}:map:cent_one"]
        cents = ["EnNum2Int({b})", "{b}: ", "{w}:map:cents"]
        for place in (before, after):
            place(writings, f"(1)(?:\\.00?)?{end}", one)
            place(writings, f"({INT})(?:\\.00?)?{end}", many)
            place(word_cents, f"(?:0?)\\.()(01){end}", a_cent)
            place(word_cents, f"(?:0?)\\.()([0-9]{{2}}){end}", cents)
            place(word_cents, f"(1)\\.(01){end}", one_and + a_cent)
            place(word_cents, f"(1)\\.([0-9]{{2}}){end}", one_and + cents)
            place(word_cents, f"({INT})\\.(01){end}", many_and + a_cent)
            place(word_cents, f"({INT})\\.([0-9]{{2}}){end}", many_and + cents)
            place(plain_cents, f"(?:0?)\\.()(01){end}", a_cent)
            place(plain_cents, f"(?:0?)\\.()([0-9]{{2}}){end}", cents)
            place(plain_cents, f"(1)\\.([0-9]{{2}}){end}",
                  one + ["{b}: ", "EnNum2Int({b})"])
            place(plain_cents, f"({INT})\\.([0-9]{{2}}){end}",
                  many + ["{b}: ", "EnNum2Int({b})"])
            place(writings, f"({DEC}){BO}({scale})(?![A-Za-z])",
                  ["EnNum2Dec({a})", "{b}: ", "{b}:map:scale", "{a}: ", "{w}:map:currency_many"])
            place(writings, f"({INT}\\.[0-9]+){end}", many[:0] + ["EnNum2Dec({a})", "{a}: ",
                                                                  "{w}:map:currency_many"])
        # (a decimal comma before two digits of cents, as the euro's amounts are also written:
        # €1,50 "one euro and fifty cents", 12,99 € "twelve euros and ninety nine cents")
        comma = [w for w in word_cents if currencies.code_of(w) in DECIMAL_COMMA_CURRENCIES]
        for place in (before, after):
            place(comma, f"(1),00{end}", one)
            place(comma, f"([0-9]+),00{end}", many)
            place(comma, f"0,()(01){end}", a_cent)
            place(comma, f"0,()([0-9]{{2}}){end}", cents)
            place(comma, f"(1),(01){end}", one_and + a_cent)
            place(comma, f"(1),([0-9]{{2}}){end}", one_and + cents)
            place(comma, f"([0-9]+),(01){end}", many_and + a_cent)
            place(comma, f"([0-9]+),([0-9]{{2}}){end}", many_and + cents)
            # (and before a scale word, one or two decimals: €1,5 million "one point five
            # million euros")
            place(comma, f"([0-9]+),([0-9]{{1,2}}){BO}({scale})(?![A-Za-z])",
                  ["EnNum2Int({a})", "{b}: point ", "EnNum2Str({b})", "{c}: ", "{c}:map:scale",
                   "{a}: ", "{w}:map:currency_many"])
        # (a range with the sign before its first amount only: $5-10 "five to ten dollars")
        self.r.add(f"(?<![0-9A-Za-z])({written(writings)}){BO}({INT})(?:-|–)({INT})"
                   f"(?![0-9]|[.,][0-9]|{BO}{scale}(?![A-Za-z]))",
                   "EnNum2Int($2)+$2: to +EnNum2Int($3)+$3: +$1:map:currency_many")
        self.r.add(f"{NOT_AFTER_NUMBER}(1)¢", "$1:one cent")
        self.r.add(f"{NOT_AFTER_NUMBER}({INT})¢", "EnNum2Int($1)+$1: cents")
        self.r.add(f"{NOT_AFTER_NUMBER}(1)p(?![A-Za-z0-9])", "$1:one penny")
        self.r.add(f"{NOT_AFTER_NUMBER}({INT})p(?![A-Za-z0-9])", "EnNum2Int($1)+$1: pence")

    def phone_numbers(self):
        self.comment("""
Telephone numbers, digit by digit with a pause where the groups part: (555) 123-4567,
555.555.5555, 1-800-555-0199 (800 "eight hundred"), 555-1234, +44 20 7946 0958 ("plus four
four"); an extension's number digit by digit (Ext. 1234)""")
        # (an extension is dialled too: Ext. 1234 "Extension one two three four")
        self.add(digits("[0-9]{2,6}"),
                 prefix="(?<=(?<![A-Za-z])Ext\\. |(?<![A-Za-z])ext\\. |(?<![A-Za-z])Ext "
                        "|(?<![A-Za-z])ext )", suffix=END)
        area = alt(text_of("800", "eight hundred"), digits("[0-9]{3}"))
        self.add(seq(opt(seq(say(digits("1"), after=", "), "[-. ]?")),
                     alt(seq("\\(", area, "\\) ?"), seq(area, "[-. ]")),
                     say(digits("[0-9]{3}"), before=", "), "[-. ]",
                     say(digits("[0-9]{4}"), before=", ")),
                 prefix="(?<![0-9A-Za-z.+-])(?<![0-9] )", suffix="(?![0-9]|[-.][0-9])")
        self.add(seq(digits("[2-9][0-9]{2}"), "-", say(digits("[0-9]{4}"), before=", ")),
                 prefix="(?<![0-9A-Za-z.+/-])", suffix="(?![0-9]|[-.][0-9])")
        # (a number that begins with 0, its groups parted by blanks or hyphens: 020 7946 0958)
        self.add(seq(digits("0[0-9]{1,4}"), *[opt(seq("[ -]", say(digits("[0-9]{2,6}"),
                                                                   before=", ")))
                                              for _ in range(3)]),
                 prefix="(?<![0-9A-Za-z.+/-])(?=0[0-9]{1,4}[ -][0-9])",
                 suffix="(?![0-9]|[-.][0-9])")
        groups = [say(digits("[0-9]{1,5}"), before=", ")] + [
            opt(seq(f"(?:{B}|-)", say(digits("[0-9]{1,5}"), before=", "))) for _ in range(4)]
        self.add(seq(text_of("\\+", "plus "), digits("[1-9][0-9]{0,2}"), f"(?:{B}|-)",
                     *groups), prefix="(?<![0-9A-Za-z+])", suffix="(?![0-9])")

    def addresses(self):
        self.comment("""
Addresses: a house number before a street's name in pairs (123 Main St "one twenty three Main
Street", 1600 "sixteen hundred"); the street's type, a direction before or after its name, a
unit, a state's code after a city (and before a ZIP code, which is read digit by digit). Titles
before a name (language_data/titles.txt): Dr. Smith "Doctor Smith", St. Louis "Saint Louis".""")
        street_words = [w for _, w in STREETS] + ["Way", "Alley", "Row", "Walk", "Loop"]
        streets = words_pattern([a for a, _ in STREETS] + street_words)
        name = f"(?:[0-9]+(?:st|nd|rd|th)|[A-Z][a-z]+)(?:{B}[A-Z][a-z]+){{0,2}}"
        directions = words_pattern([d for d, _ in DIRECTIONS])
        self.add(alt(self.pairs(), cardinal("[0-9]{1,5}")), prefix=NOT_AFTER_NUMBER,
                 suffix=f"(?={B}(?:{directions}\\.?{B})?{name}{B}{streets}(?![A-Za-z]))")
        direction_after = opt(seq(kept(B), mapped(directions, "direction"), ABBREVIATION_DOT))
        # (St and Dr before a name are a title: When Dr. Johnson, Pope St. Gregory)
        self.add(seq(alt(kept("[A-Z][a-z]+"), seq(ordinal("[0-9]+"), "(?:st|nd|rd|th)")),
                     kept(B), mapped(words_pattern([a for a, _ in STREETS]), "street"),
                     ABBREVIATION_DOT, direction_after),
                 prefix="(?<![A-Za-z0-9])(?!" + words_pattern(NOT_NAMES) + B + ")",
                 suffix=f"(?![A-Za-z0-9])(?<!(?:St|Dr)(?=\\.?{B}[A-Z][a-z]))")
        unambiguous = [a for a, _ in STREETS if a not in ("St", "Dr")]
        self.add(seq(mapped(words_pattern(unambiguous), "street"), ABBREVIATION_DOT,
                     direction_after),
                 prefix="(?<=[A-Za-z0-9] |[A-Za-z0-9]\\. )", suffix="(?![A-Za-z0-9])")
        self.add(seq(mapped(directions, "direction"), "\\.?"), prefix="(?<=[0-9] )",
                 suffix=f"(?={B}[A-Z0-9])")
        # (without a house number, before a street's name and type: N Main St)
        self.add(seq(mapped(directions, "direction"), "\\.?"), prefix="(?<![A-Za-z0-9.'’-])",
                 suffix=f"(?={B}{name}{B}{streets}(?![A-Za-z]))")
        self.add(seq(mapped(words_pattern([a for a, _ in UNIT_WORDS]), "unit_word"), "\\.?"),
                 prefix="(?<![A-Za-z])", suffix=f"(?={BO}#?[0-9])")
        plain_codes = [c for c in STATES if c not in STATE_CODES_THAT_ARE_WORDS]
        zip_code = f"{B}[0-9]{{5}}(?![0-9])"
        self.add(alt(mapped(words_pattern(plain_codes), "state"),
                     seq(mapped(words_pattern(STATE_CODES_THAT_ARE_WORDS), "state"),
                         f"(?={zip_code})")),
                 prefix="(?<=[a-z], )", suffix=f"(?={zip_code}|[.,;]|{BO}$|{BO}\\n)")
        # (a city and its state without the comma: a ZIP code after them)
        self.add(mapped(words_pattern(STATES), "state"), prefix="(?<=[a-z] )",
                 suffix=f"(?={zip_code})")
        # (a state alone after a preposition: the codes that stand for other things too left out)
        after_place = words_pattern(PLACE_FOLLOWERS)
        self.add(mapped(words_pattern([c for c in plain_codes if c not in NOT_ONLY_STATES]),
                        "state"),
                 prefix=after_word(PLACE_PREPOSITIONS),
                 suffix=f"(?=[.,;:!?)]|{BO}$|{BO}\\n|{B}{after_place}(?![A-Za-z]))")
        self.add(seq(digits("[0-9]{5}"), opt(seq("-", say(digits("[0-9]{4}"), before=", ")))),
                 prefix=f"(?<=[A-Z][A-Z] )", suffix="(?![0-9])")
        title_words = [(t, w) for t, w in titles()]
        self.add(seq(mapped(words_pattern([t for t, _ in title_words]), "title"), "\\.?"),
                 prefix="(?<![A-Za-z])", suffix=f"(?={B}[A-Z][a-z])")

    def units(self):
        self.comment("""
Units after a number, with or without a blank (12kg, 25 km/h, 2°C, 50 m²): one takes the
singular, any other number the plural (0.5 kg "zero point five kilograms"); a unit written
alone in a slash after a number or an amount is "per" (100 mg/day, $4.99/month); feet and
inches (5'11" "five feet eleven inches", 5' tall, a 6' fence "a six foot fence", 6 ft 2 in, a
12 in. pizza "a twelve inch pizza"); an
abbreviation's dot after the unit read with it (5 ft. tall); square and cubic units alone (per
m²)""")
        spaced = trie_pattern([row[0] for row in UNITS if row[5]])
        attached = trie_pattern([row[0] for row in UNITS if not row[5]])
        # (an abbreviation's dot after a unit goes with it but where it ends a sentence: 5 ft. 11)
        unit_end = "(?![A-Za-z0-9]|²|³)(?:(?<=[A-Za-z])\\.(?=[ \\t]+[a-z0-9]))?"
        unit = f"(?:{BO}({spaced})|({attached}))(?<!{words_pattern(CAPITAL_UNITS)}(?={B}[A-Z]))"
        self.r.add(f"{NOT_AFTER_NUMBER}(?:({MINUS}))?(1){unit}{unit_end}",
                   "$1:minus +$2:one +$3:map:unit_one+$4:map:unit_one")
        self.r.add(f"{NOT_AFTER_NUMBER}(?:({MINUS}))?({DEC}){unit}{unit_end}",
                   "$1:minus +EnNum2Dec($2)+$2: +$3:map:unit_many+$4:map:unit_many")
        all_units = trie_pattern([row[0] for row in UNITS] + PER_WORDS)
        self.r.add(f"(?<=[0-9A-Za-z%²³])/({all_units})(?![A-Za-z0-9])",
                   "$1: per +$1:map:unit_one")
        feet = alt(text_of("1", "one foot"), say(cardinal("[0-9]+"), after=" feet"))
        inches = alt(text_of("1", " one inch"), say(cardinal("[0-9]{1,2}"), " ", " inches"))
        # (in with its dot after a number: 12 in. pizza "twelve inch pizza", 5 in. long)
        inch_dot = f"in(?=\\.){MID_SENTENCE_DOT}"
        self.add(seq(say(decimal(), after=" inch"), B, inch_dot), prefix=NOT_AFTER_NUMBER,
                 suffix=described_noun())
        self.add(seq(alt(text_of("1", "one inch"), say(decimal(), after=" inches")), B, inch_dot),
                 prefix=NOT_AFTER_NUMBER)
        # (in after a height in feet is inches: 6 ft 2 in)
        self.add(seq(alt(text_of("1", "one inch"), say(cardinal("1[01]|[02-9]"), after=" inches")),
                     B, "in\\.?(?![A-Za-z])"),
                 prefix="(?<=[0-9] ft |[0-9] ft\\. |[0-9]ft |[0-9]ft\\. )")
        self.add(seq(feet, f"(?:'|′){BO}", inches, "(?:\"|″|'')"), prefix=NOT_AFTER_NUMBER)
        self.add(seq(feet, "′"), prefix=NOT_AFTER_NUMBER, suffix="(?![0-9])")
        # (a straight apostrophe after a number is feet only before a word in small letters, as it
        # may close a quotation; before the noun it describes, "foot": a 6' fence)
        self.add(seq(say(cardinal("[0-9]+"), after=" foot"), "'"),
                 prefix=NOT_AFTER_NUMBER + "(?<!['‘])", suffix=described_noun())
        self.add(seq(feet, "'"), prefix=NOT_AFTER_NUMBER + "(?<!['‘])", suffix=f"(?={B}[a-z])")
        self.add(seq(alt(text_of("1", "one inch"), say(cardinal("[0-9]+"), after=" inches")), "″"),
                 prefix=NOT_AFTER_NUMBER)
        inch = alt(text_of("1", "one inch"), say(decimal(), after=" inch"))
        inches = alt(text_of("1", "one inch"), say(decimal(), after=" inches"))
        self.add(seq(inch, "(?:\"|″)"), prefix="(?<![0-9A-Za-z.,])",
                 suffix=f"(?={B}{words_pattern(INCH_NOUNS)}(?![A-Za-z]))")
        # (a straight double quote after a number is no inch mark but before such a noun: it may
        # close a quotation, "Issue 2, November 2004" by)
        self.add(seq(inches, "″"), prefix="(?<![0-9A-Za-z.,])", suffix=f"(?={B}[a-z])")
        alone = ["m²", "km²", "cm²", "m³", "km³", "cm³", "°C", "°F", "℃", "℉"]
        self.add(mapped(trie_pattern(alone), "unit_many"), prefix="(?<![A-Za-z0-9])",
                 suffix="(?![A-Za-z0-9])")

    def fractions(self):
        self.comment("""
Fractions of the common denominators: 1/2 "one half", 3/4 "three quarters", 31/32 "thirty one
thirty seconds"; after a whole number "and": 2 1/2 "two and a half", with the unit after it in the
plural; before a measure's noun or unit an amount (3/4 cup "three quarters of a cup", 1/2 hour
"half an hour", 1/8 in. "an eighth of an inch"), or after an article or before the noun it
describes a measure (a 3/4 inch pipe "a three quarter inch pipe", the 1/2 marathon); ½ ⅓ ¾ and
the other fractions written as one character; any other n/d as two numbers (24/7, 9/11,
50/50)""")
        spaced = trie_pattern([row[0] for row in UNITS if row[5]])
        unit = opt(seq(kept(B), mapped(spaced, "unit_many")))
        fraction_end = "(?![0-9]|/[0-9]|[.,][0-9])"
        self.add(seq(say(cardinal(INT), after=" and "), f"(?:{B}|-)", self.fraction(True), unit),
                 prefix=NOT_AFTER_NUMBER, suffix=fraction_end + "(?![A-Za-z])")
        self.add(seq(say(cardinal(INT), after=" and "), mapped(trie_pattern(VULGAR_FRACTIONS),
                                                                "vulgar_mixed"), unit),
                 prefix=NOT_AFTER_NUMBER)
        self.measures()
        self.add(self.fraction(False), prefix="(?<![0-9A-Za-z/.,-])", suffix=fraction_end)
        self.add(mapped(trie_pattern(VULGAR_FRACTIONS), "vulgar"), prefix="(?<![0-9])")
        self.add(alt(seq(cardinal(), text_of("/", " "), cardinal()),
                     seq(decimal(), text_of("/", " out of "), decimal())),
                 prefix="(?<![0-9A-Za-z/.,-])", suffix=fraction_end)

    def measure_nouns(self):
        """The nouns and units a fraction measures, by the article their singular takes: (article,
        piece of the noun as read)."""
        units = {"a": [], "an": []}
        for row in UNITS:
            if row[5] and row[0] not in ("psi", "rpm"):
                word = self.unit_word(row, False)
                units["an" if word[0] in "aeiou" or word.startswith("hour") else "a"].append(
                    row[0])
        out = []
        for article, nouns in (("a", FRACTION_NOUNS), ("an", FRACTION_NOUNS_AN)):
            branches = [kept(words_pattern(nouns) + "(?![A-Za-z])"),
                        seq(mapped(trie_pattern(units[article]), "unit_one"),
                            "(?![A-Za-z0-9]|²|³)")]
            if article == "a":
                # (c. after a fraction is a cup: 1/4 c. sugar)
                branches.append(seq(text_of("c(?=\\.)", "cup"), MID_SENTENCE_DOT))
            if article == "an":
                # (in alone is a word: only with its dot, which stays where it ends a sentence)
                branches.append(seq(mapped("in(?=\\.)", "unit_one"), MID_SENTENCE_DOT))
            out.append((article, alt(*branches)))
        return out

    def measure_fraction(self, article, vulgar):
        """A fraction before the noun it measures, as an amount: "half a(n)", "a quarter of a(n)",
        "an eighth of a(n)", "three quarters of a(n)"."""
        def one_part(d):
            words = (FRACTION_WORDS[d][0] if d in FRACTION_WORDS
                     else spelled_ordinal(d, self.british)).split()
            if words[0] == "one":
                words = words[1:]
            return ("an " if words[0][0] in "aeiou" else "a ") + " ".join(words)

        if not vulgar:
            return alt(text_of("1/2", f"half {article}"),
                       *[text_of(f"1/{d}", f"{one_part(d)} of {article}")
                         for d in FRACTION_DENOMINATORS if d != 2],
                       say(self.fraction(False), after=f" of {article}"))
        branches = []
        for c, (n, d) in VULGAR_FRACTIONS.items():
            if n == 1:
                said = f"half {article}" if d == 2 else f"{one_part(d)} of {article}"
            else:
                said = f"{ONES[n]} {FRACTION_WORDS[d][1]}" if d in FRACTION_WORDS else (
                    f"{ONES[n]} {spelled_ordinal(d, self.british)}s")
                said += f" of {article}"
            branches.append(text_of(esc(c), said))
        return alt(*branches)

    def modifier_fraction(self, vulgar):
        """A fraction in a measure that describes a noun (a 3/4 inch pipe): "half", "quarter",
        "three quarter", "one eighth", "three eighths"."""
        if not vulgar:
            return alt(text_of("1/2", "half"), text_of("1/4", "quarter"),
                       seq(cardinal("[1-9][0-9]?"), text_of("/4", " quarter")),
                       self.fraction(False))
        branches = []
        for c, (n, d) in VULGAR_FRACTIONS.items():
            if d == 2 or (d == 4 and n == 1):
                said = FRACTION_WORDS[d][0]
            elif d == 4:
                said = f"{ONES[n]} quarter"
            elif n == 1:
                said = f"one {spelled_ordinal(d, self.british)}"
            else:
                said = f"{ONES[n]} {spelled_ordinal(d, self.british)}s"
            branches.append(text_of(esc(c), said))
        return alt(*branches)

    def measures(self):
        """A fraction before a measure's noun or unit: an amount (3/4 cup "three quarters of a
        cup", 1/2 hour "half an hour") or, after an article or before the noun it describes, or
        joined to its unit by a hyphen, a measure of that noun (a 3/4 inch pipe "a three quarter
        inch pipe")."""
        start = "(?<![0-9A-Za-z/.,-])(?<![0-9] )"
        determiner = "(?<=" + "|".join(f"(?<![A-Za-z]){w} " for w in MEASURE_DETERMINERS) + ")"
        described = described_noun()
        for vulgar in (False, True):
            # (a fraction after an article before any noun: the 1/2 marathon)
            self.add(self.modifier_fraction(vulgar), prefix=start + determiner,
                     suffix=described)
            # (a fraction joined by a hyphen to the word it describes: a 1/2-price sale)
            self.add(seq(self.modifier_fraction(vulgar), text_of("-", " "), kept("[a-z]+")),
                     prefix=start, suffix="(?![A-Za-z0-9-])")
            # (an inch mark after the fraction: a 1/4" bit, 3/4″ thick; a straight double quote
            # only before the noun it describes, as it may close a quotation)
            self.add(seq(self.modifier_fraction(vulgar), text_of('(?:"|″)', " inch")),
                     prefix=start, suffix=described)
            self.add(seq(self.measure_fraction("an", vulgar), text_of("″", " inch")),
                     prefix=start)
            for article, noun in self.measure_nouns():
                modifier = self.modifier_fraction(vulgar)
                self.add(seq(modifier, text_of("-", " "), noun), prefix=start)
                self.add(seq(modifier, kept(B), noun), prefix=start + determiner)
                self.add(seq(modifier, kept(B), noun), prefix=start, suffix=described)
                self.add(seq(self.measure_fraction(article, vulgar), kept(B), noun),
                         prefix=start)

    def scaled_counts(self):
        self.comment("""
A number with a scale's abbreviation before a noun that counts is a count (3.5m people "three
point five million people", 2k runners), not a unit""")
        scales = [w for w, _ in SCALES if not w.isalpha() or len(w) < 4]
        self.add(seq(decimal(), say(mapped(trie_pattern(scales), "scale"), before=" ")),
                 prefix=NOT_AFTER_NUMBER,
                 suffix=f"(?={B}{words_pattern(COUNT_NOUNS)}(?![A-Za-z]))")

    def ordinals_and_decades(self):
        self.comment("""
Ordinals (1st, 22nd, 1,000th) and decades (the 1980s "nineteen eighties", the 1900s "nineteen
hundreds", the '90s), before the units that end as they do (1st, 80s)""")
        self.add(seq(ordinal(INT), "(?:st|nd|rd|th|ST|ND|RD|TH)"), prefix=NOT_AFTER_NUMBER,
                 suffix="(?![A-Za-z0-9])")
        decade = "0" + APOSTROPHE + "?s"
        self.add(alt(text_of("2000" + APOSTROPHE + "?s", "two thousands"),
                     seq(cardinal("1[0-9]"), text_of("00" + APOSTROPHE + "?s", " hundreds")),
                     seq(cardinal("1[0-9]|20"), say(mapped("[1-9]", "decade"), " "), decade),
                     seq(APOSTROPHE, mapped("[1-9]", "decade"), decade),
                     seq(mapped("[2-9]", "decade"), decade)),
                 prefix="(?<![0-9A-Za-z'’])", suffix="(?![A-Za-z0-9])")

    def years(self):
        self.comment("""
Eras (44 BC "forty four B C", AD 79) and years: a number of four digits from 1000 to 2099 is a
year, but for a count before a noun that counts (1500 people); a span with its second year
short (2020-21 "twenty twenty to twenty one"); a year of two digits after an apostrophe ('99)""")
        era = seq(kept(BO), read(words_pattern(ERAS), "EnLetterSpaceLetter"))
        self.add(seq(alt(self.year(), cardinal("[1-9][0-9]{0,3}")), era),
                 prefix=NOT_AFTER_NUMBER, suffix="(?![A-Za-z0-9])")
        self.add(seq(read("AD|A\\.D\\.", "EnLetterSpaceLetter"), kept(B),
                     alt(self.year(), cardinal("[1-9][0-9]{0,3}"))),
                 prefix="(?<![A-Za-z])", suffix="(?![0-9])")
        self.add(cardinal("(?:1[0-9]|20)[0-9]{2}"), prefix=NOT_AFTER_NUMBER,
                 suffix=f"(?={B}{words_pattern(COUNT_NOUNS)}(?![A-Za-z]))")
        # (est. before a year is "established": est. 1990; before any other number or an amount
        # "estimated": est. $5 million)
        self.add(seq(mapped(words_pattern([a for a, _ in YEAR_ABBREVIATIONS]),
                            "year_abbreviation"), "\\."),
                 prefix="(?<![A-Za-z])",
                 suffix=f"(?={BO}(?:1[0-9]|20)[0-9]{{2}}(?![0-9]|[.,][0-9]|{B}"
                 f"{words_pattern(COUNT_NOUNS)}(?![A-Za-z])))")
        signs = trie_pattern([w for w, _ in currencies.writings(CURRENCY_CODES)
                              if not w.isalpha() and w not in NOT_ENGLISH_WRITINGS])
        self.add(seq(mapped(words_pattern([a for a, _ in YEAR_ABBREVIATIONS]), "numbered"),
                     "\\."), prefix="(?<![A-Za-z])", suffix=f"(?={BO}(?:{signs})[0-9.])")
        # (a season or a span of years with the second year short: 2020-21 "twenty twenty to
        # twenty one"; a year cut to two digits after an apostrophe: '99 "ninety nine")
        # (not a year and its month, 2013-01, nor a part of a path)
        self.add(seq(self.year(), text_of("(?:-|–)", " to "), cardinal("[1-9][0-9]")),
                 prefix=NOT_AFTER_NUMBER + "(?<!/)", suffix="(?![0-9A-Za-z/]|[-.][0-9])")
        self.add(seq(APOSTROPHE, self.short_year()), prefix="(?<![0-9A-Za-z'’])",
                 suffix="(?![0-9A-Za-z'’])")
        self.add(self.year(), prefix=NOT_AFTER_NUMBER, suffix="(?![0-9A-Za-z]|[.,][0-9])")

    def roman_numerals(self):
        self.comment("""
Roman numerals: after a noun that numbers its parts a cardinal (Chapter IV "Chapter four", PART
XL, World War II); after any other capitalised name a regnal ordinal (Henry VIII "Henry the
eighth", Sam II) of I, V and X from II (Malcolm X keeps his letter)""")
        numeral = "(?=[IVXLC])C{0,2}(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})"
        nouns = either_case(ROMAN_NOUNS)
        self.add(mapped(numeral, "roman_cardinal"),
                 prefix=after_word(nouns + [n + "." for n in ("Vol", "No", "Pt", "Ch")]),
                 suffix="(?![A-Za-z0-9])")
        regnal = [roman(n) for n in range(2, 40) if roman(n) not in ("X", "XX", "XXX")]
        # (a numeral of one letter before its dot and a name is an initial: Harry V. Wade)
        numeral = seq(text_of(B, " the "), mapped(words_pattern(regnal), "roman_ordinal"),
                      f"(?!(?<= [IVX])\\.{B}[A-Z])")
        self.add(seq(kept(words_pattern(REGNAL_NAMES)), numeral), prefix="(?<![A-Za-z])",
                 suffix="(?![A-Za-z0-9])")
        self.add(seq(kept("[A-Z][a-z]+"), numeral),
                 prefix="(?<=[A-Za-z,;:] )(?!" + words_pattern(NOT_NAMES + ROMAN_NOUNS) + B + ")",
                 suffix="(?![A-Za-z0-9])")

    def signs(self):
        self.comment("""
Signs: a sum or a difference with its result (1-2=5 "one minus two equals five"); a range or a
score between numbers, amounts, percentages and times with a hyphen or a dash, "to" (10-20,
$50-$100, 5pm-7pm, 24-17), unless the numbers are a code (978-0); x between two numbers "by"
(2x8), after one "times" (4.4x); percentages; the number sign (#42 "number forty two", No. 5);
=, +, ±, ~ and the other signs beside numbers""")
        operators = trie_pattern([o for o, _ in OPERATORS])
        self.r.add(f"{NOT_AFTER_NUMBER}(-?{DEC}){BO}({operators}){BO}({DEC}){BO}={BO}(-?{DEC})"
                   + END, "EnNum2Dec($1)+$2: +$2:map:operator+$2: +EnNum2Dec($3)+$3: equals "
                   "+EnNum2Dec($4)")
        signs = trie_pattern([w for w, _ in currencies.writings(CURRENCY_CODES)
                              if not w.isalpha() and w not in NOT_ENGLISH_WRITINGS])
        left = ("(?<=[0-9]|[0-9]%|[0-9][AaPp][Mm]|[0-9][AaPp]\\.[Mm]\\.|[0-9]s|[0-9]st|[0-9]nd"
                "|[0-9]rd|[0-9]th)")
        not_chain = "".join(f"(?<![-/][0-9]{{{n}}})(?<![A-Za-z][0-9]{{{n}}})"
                            for n in range(1, 5))
        # (a model's code after its maker's name within a sentence is no range, though its second
        # number is the rounder: the Boeing 747-400 "seven forty seven four hundred")
        not_maker = words_pattern(NOT_NAMES + ROMAN_NOUNS + RANGE_NOUNS + MONTHS + WEEKDAYS
                                  + [a for a, _ in MONTH_ABBREVIATIONS] + WEEKDAY_ABBREVIATIONS)
        # (before a noun that counts, an era or a unit the pair is a range: the Romans 300-400 AD)
        counted = words_pattern(COUNT_NOUNS + ERAS + ["years", "days", "pages", "percent"])
        spaced = trie_pattern([row[0] for row in UNITS if row[5]])
        self.add(seq(kept("[A-Z][A-Za-z]+"), kept(B),
                     "(?=[2-9][0-9]{2}-[1-9]00(?![0-9]|[-.,/%][0-9]))", self.pairs(),
                     text_of("-", " "), cardinal("[1-9]00")),
                 prefix=f"(?<=[A-Za-z0-9,;:] )(?!{not_maker}{B})",
                 suffix=f"(?![%A-Za-z0-9]|{B}(?:{counted}|{spaced})(?![A-Za-z]))")
        dash = f"(?:-|–|—|{B}(?:-|–|—){B})"
        self.r.add(f"{left}{not_chain}({dash})"
                   f"(?=(?:{signs})?[0-9]+(?:[.,:][0-9]+)*(?![0-9]|[-/][0-9]))", "$1: to ")
        # (the number after x is read here, with its unit: a number after a letter is read by no
        # other rule; a blank parts the words read for a number from the letter or sign its
        # digits touch)
        self.r.add(f"(?<=[0-9])({BO}\\*{BO})(?=[0-9])", "$1:times")
        self.r.add(f"(?<=[0-9])({B}(?:x|×){B})(?=[0-9])", "$1:by")
        spaced = trie_pattern([row[0] for row in UNITS if row[5]])
        unit_end = "(?![A-Za-z0-9]|²|³)"
        self.add(seq(text_of("(?:x|×)", "by "), decimal(),
                     opt(alt(seq(kept(B), mapped(spaced, "unit_many"), unit_end),
                             seq(say(mapped(spaced, "unit_many"), before=" "), unit_end)))),
                 prefix="(?<=[0-9])", suffix=END)
        # (lumber by its size in inches, in the plural: 2x4s "two by fours")
        self.add(seq(text_of("(?:x|×)", "by "), mapped("1[0-2]|[1-9]", "cardinal_plural"),
                     "(?:'|’)?s"), prefix="(?<=(?<![0-9.,])[0-9])", suffix="(?![A-Za-z0-9])")
        self.r.add("(?<=[0-9])((?:x|×))(?![A-Za-z0-9])", "$1:times")
        self.add(seq(text_of("(?:x|×)", "times "), decimal()), prefix="(?<![A-Za-z0-9])",
                 suffix=END)
        percent = f"(%|{B}pct(?![A-Za-z]){MID_SENTENCE_DOT})"
        self.r.add(f"{NOT_AFTER_NUMBER}(?:({MINUS}))?({DEC}){BO}{percent}",
                   "$1:minus +EnNum2Dec($2)+$3: percent")
        self.r.add("(%)", "$1:percent")
        self.r.add("(#)(?=[0-9])", "$1:number")
        self.add(alt(seq(mapped(words_pattern([a for a, _ in NUMBERED_ABBREVIATIONS]),
                                "numbered"), "\\.?"),
                     seq(mapped(words_pattern([a for a, _ in NUMBERED_ABBREVIATIONS_WITH_DOT]),
                                "numbered"), "\\.")),
                 prefix="(?<![A-Za-z])", suffix=f"(?={BO}(?:[0-9]|[IVXLC]+(?![A-Za-z])))")
        # (with a capital where it starts a sentence, which then still ends before it)
        self.r.add(f"{SENTENCE_START}(?:(No)|(Nos))\\.(?={BO}[0-9])", "$1:Number+$2:Numbers")
        self.r.add("(?<![A-Za-z])(?:(No|no)|(Nos|nos))\\.(?=" + BO + "[0-9])",
                   "$1:number+$2:numbers")
        self.add(mapped(words_pattern([a for a, _ in WORD_ABBREVIATIONS]), "word_abbreviation"),
                 prefix="(?<![A-Za-z.])", suffix="(?![A-Za-z])")
        self.r.add("(" + trie_pattern([s for s, _ in SIGNS]) + ")", "$1:map:sign")
        # (a word read for a sign stands apart from the words beside it: SignWordsApart)
        self.r.add("(?<![=<>!])(=)(?!=)", "$1:equals")
        self.r.add("(\\+)", "$1:plus")
        self.r.add("(~)(?=[0-9])", "$1:about")
        self.r.add(f"(?<=[0-9]|[0-9] )(<)(?={BO}[0-9])", "$1:less than")
        self.r.add(f"(?<=[0-9]|[0-9] )(>)(?={BO}[0-9])", "$1:greater than")
        self.r.add("(&)", "$1:and")

    def plain_numbers(self):
        self.comment("""
Numbers dialled (call 911), versions (2.4.1 "two point four point one") and internet addresses
digit by digit (192.168.0.1 "one nine two dot one six eight dot zero dot one"); codes of digits and letters joined by hyphens, the digits one by one with a pause at each hyphen
(978-0-306-40615-7, 1-413-te-b-1-5); a name and its number (COVID-19, F-16); a number within a
word, in pairs of three or four digits (A320 "A three twenty", MP3); numbers that begin with 0
digit by digit (007); and every other number: a cardinal, with its minus (-1.5 "minus one point
five") and its decimals ("point five" for .5)""")
        part = alt(digits("[0-9]+"), read("[A-Za-z]{1,3}", "EnLetterSpaceLetter"),
                   kept("[A-Za-z]{4,}"))
        pieces = [part] + [opt(seq("-", say(part, before=", "))) for _ in range(5)]
        # (a number and words after it, 10-year-old, is no code)
        self.add(seq(*pieces), prefix="(?<![0-9A-Za-z-])(?=(?:[A-Za-z]*-)*[0-9])"
                 "(?![0-9]+(?:-[a-z]{2,})+(?![A-Za-z0-9-]))"
                 "(?=[0-9A-Za-z]+-[0-9A-Za-z]+-[0-9A-Za-z])", suffix="(?![0-9A-Za-z]|-[0-9A-Za-z])")
        self.add(seq(digits("[0-9]{3,}"), text_of("-", ", "), digits("[0-9]{1,2}")),
                 prefix="(?<![0-9A-Za-z-])", suffix="(?![0-9]|[-.,][0-9])")
        self.add(seq(kept("[A-Za-z]+"), text_of("-", " "), cardinal("[0-9]{1,3}")),
                 prefix="(?<![0-9A-Za-z-])", suffix="(?![0-9]|-[0-9A-Za-z])")
        inside = alt(seq(self.pairs(), "(?![0-9])"), cardinal("[0-9]{1,2}(?![0-9])"),
                     digits("[0-9]+"))
        # (a number and the letters it is written against are parted here: SignWordsApart parts
        # only the words read for signs)
        self.add(say(inside, before=" "), prefix="(?<=[A-Za-z])")
        self.add(seq(inside, say(kept("(?!(?:x|×)(?![A-Za-z]))[A-Za-z]+"), before=" ")),
                 prefix="(?<![0-9])")
        self.add(digits("0[0-9]+"), prefix=NOT_AFTER_NUMBER, suffix=END)
        self.add(digits("[0-9]{2,4}"), prefix=after_word(either_case(DIAL_WORDS)), suffix=END)
        self.add(seq(cardinal("[0-9]+"), "\\.", say(cardinal("[0-9]+"), " point "), "\\.",
                     say(cardinal("[0-9]+"), " point ")),
                 prefix="(?<![0-9A-Za-z.])", suffix="(?![0-9A-Za-z]|\\.[0-9])")
        self.add(seq(digits("[0-9]{1,3}"), *[seq("\\.", say(digits("[0-9]{1,3}"), " dot "))
                                             for _ in range(3)]),
                 prefix="(?<![0-9A-Za-z.])", suffix="(?![0-9A-Za-z]|\\.[0-9])")
        self.add(seq(text_of("\\.", "point "), digits("[0-9]+")), prefix="(?<![0-9A-Za-z.])",
                 suffix=END)
        self.add(seq(minus(), decimal()), prefix=NOT_AFTER_NUMBER, suffix=END)
        self.add(cardinal("[0-9]+"))


# --- the source ------------------------------------------------------------------------------

def maps(english):
    british = english.british
    month = [f"{m}|||{name}" for m, name in enumerate(MONTHS, 1)] + [
        f"0{m}|||{name}" for m, name in enumerate(MONTHS[:9], 1)]
    month_name = [f"{a}|||{MONTHS[m - 1]}" for a, m in MONTH_ABBREVIATIONS]
    weekday = []
    for a in WEEKDAY_ABBREVIATIONS:
        weekday.append(f"{a}|||" + next(w for w in WEEKDAYS if w.startswith(a[:3])))
    writings = [w for w, code in currencies.writings(CURRENCY_CODES)
                if w not in NOT_ENGLISH_WRITINGS]

    def currency(index):
        out = []
        for w in writings:
            words = CURRENCY_WORDS[currencies.code_of(w)]
            word = words[index]
            if w in WRITING_WORDS and index < 2:
                word = WRITING_WORDS[w][index]
            if word is not None:
                out.append(f"{w}|||{word}")
        return out

    return [
        ("month", month), ("month_name", month_name), ("weekday", weekday),
        ("currency_one", currency(0)), ("currency_many", currency(1)),
        ("cent_one", currency(2)), ("cents", currency(3)),
        ("scale", [f"{w}|||{r}" for w, r in SCALES]),
        ("decade", [f"{i}|||{w}" for i, w in enumerate(DECADES, 1)]),
        ("cardinal_plural", [f"{n}|||" + (spelled(n, british) + "es" if n == 6
                                          else spelled(n, british) + "s") for n in range(1, 13)]),
        ("unit_one", [f"{row[0]}|||{english.unit_word(row, False)}" for row in UNITS]
         + [f"{w}|||{w}" for w in PER_WORDS]),
        ("unit_many", [f"{row[0]}|||{english.unit_word(row, True)}" for row in UNITS]),
        ("vulgar", [f"{c}|||" + (f"one {FRACTION_WORDS[d][0]}" if n == 1 and d in FRACTION_WORDS
                                 else f"one {spelled_ordinal(d, british)}" if n == 1
                                 else f"{ONES[n]} {FRACTION_WORDS[d][1]}" if d in FRACTION_WORDS
                                 else f"{ONES[n]} {spelled_ordinal(d, british)}s")
                    for c, (n, d) in VULGAR_FRACTIONS.items()]),
        ("vulgar_mixed", [f"{c}|||" + (f"a {FRACTION_WORDS[d][0]}" if n == 1 and d in FRACTION_WORDS
                                       else f"a {spelled_ordinal(d, british)}" if n == 1
                                       else f"{ONES[n]} {FRACTION_WORDS[d][1]}"
                                       if d in FRACTION_WORDS
                                       else f"{ONES[n]} {spelled_ordinal(d, british)}s")
                          for c, (n, d) in VULGAR_FRACTIONS.items()]),
        ("street", [f"{a}|||{w}" for a, w in STREETS]),
        ("direction", [f"{a}|||{w}" for a, w in DIRECTIONS]),
        ("unit_word", [f"{a}|||{w}" for a, w in UNIT_WORDS]),
        ("state", [f"{c}|||{n}" for c, n in STATES.items()]),
        ("title", [f"{t}|||{w}" for t, w in titles()]),
        ("roman_cardinal", [f"{roman(n)}|||{spelled(n, british)}"
                            for n in range(1, ROMAN_LARGEST + 1)]),
        ("roman_ordinal", [f"{roman(n)}|||{spelled_ordinal(n, british)}" for n in range(1, 40)]),
        ("operator", [f"{o}|||{w}" for o, w in OPERATORS]),
        ("numbered", [f"{a}|||{w}" for a, w in NUMBERED_ABBREVIATIONS
                      + NUMBERED_ABBREVIATIONS_WITH_DOT]),
        ("sign", [f"{s}|||{w}" for s, w in SIGNS]),
        ("word_abbreviation", [f"{a}|||{w}" for a, w in WORD_ABBREVIATIONS]),
        ("year_abbreviation", [f"{a}|||{w}" for a, w in YEAR_ABBREVIATIONS]),
    ]


# The say-as sections: a cardinal never read as a year, digits one by one, a telephone number
# with a pause where its groups part, and each letter and digit alone (letters joined by hyphens
# as a spelt word is written, N-A-S-A).
SAY_AS_SECTIONS = [
    ("cardinal", "A number in digits alone, as a cardinal",
     [(f"(?<![0-9.,])(?:({MINUS}))?({INT})(?![0-9]|[.,][0-9])", "$1:minus +EnNum2Int($2)")]),
    ("digits", "Digits one by one", [("([0-9]+)", "EnNum2Str($1)")]),
    ("telephone", "Digits one by one, a pause where the groups part, the plus of a country code",
     [("(\\+)(?=[0-9])", "$1:plus "), ("(?<=[0-9])( ?[-./] ?| )(?=[0-9])", "$1:, "),
      ("([0-9]+)", "EnNum2Str($1)")]),
    ("chartable", 'Say-as "characters", "id" and "punctuation": letters and digits one by one, '
     "joined by hyphens as a spelt word is written (N-A-S-A)",
     [("([A-Za-z])(?=[A-Za-z0-9])", "$1+$1:-"), ("([0-9])(?=[A-Za-z0-9])", "EnNum2Str($1)+$1:-"),
      ("([A-Za-z])", "$1"), ("([0-9])", "EnNum2Str($1)")]),
]


def text_for(british):
    english = English(british)
    header = HEADER.format(variety="British" if british else "American")
    body = source(header, english.rules(), maps(english))
    lines = body.rstrip("\n").split("\n")
    entries = next(i for i, line in enumerate(lines) if line.startswith("@@"))
    block = []
    for title, comment, section_rules in SAY_AS_SECTIONS:
        block += ["", f"[{title}]", f"; {comment}"]
        block += [f"rule{n} = {pattern}|||{terms}"
                  for n, (pattern, terms) in enumerate(section_rules, 1)]
    block.append("")
    lines[entries:entries] = block
    return "\n".join(lines) + "\n"


def text():
    return text_for(False)
