"""Writes russian.tnrules."""
from . import say_as
from . import B, BO, Rules, before, before_grouped, guarded, trie_pattern
from . import capitalised as cap

FILE = "russian.tnrules"

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
START = "(?<![0-9A-Za-z.,])"
INT = "(?:[0-9]{1,3}(?:" + B + "[0-9]{3})+|[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)"
A = "(" + SIGN + START + INT + ")"            # a whole amount
AN = "(?:" + SIGN + START + INT + ")"         # the same, not taken as a group
# The characters of an amount, looked at in a guard: digits and the blanks and points between them
NUMBER_CHARS = "(?:-|−)?[0-9]+(?:(?:[ .]|\\xC2\\xA0|\\xE2\\x80[\\x89\\xAF])[0-9]+)*"
AF = "(" + SIGN + START + INT + ",[0-9]+)"    # an amount with a fraction
END = "(?![0-9]|[.,][0-9]|-)"
NOLETTER = r"(?![A-Za-z]|\xD0|\xD1)"
CYR = r"(?:\xD0|\xD1)"
UPPER = r"(?:[A-Z]|\xD0[\x81\x90-\xAF])"
# The sentence ends after a dot: the text ends, or a capital or a number comes next.
ENDS = r"(?= *$| *\n| +(?:[A-Z0-9]|\xD0[\x81\x90-\xAF]))"
DOT = r"(?:\.(?! *$| *\n| +(?:[A-Z]|\xD0[\x81\x90-\xAF])))?"   # a dot that does not end it
TAIL = DOT + NOLETTER
DAY = "(0?[1-9]|[12][0-9]|3[01])"
MON = "(0?[1-9]|1[0-2])"
YEAR = "((?:1[0-9]|20)[0-9]{2})"
MONTHS = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
          "октября", "ноября", "декабря"]
MONTH_NAME = "(" + "|".join(MONTHS) + ")" + r"(?!\xD0|\xD1)"
# What a month's name begins with (я, ф, м, а, и, с, о, н, д), looked at before the names
MONTH_START = r"(?:\xD1[\x8F\x84\x81]|\xD0[\xBC\xB0\xB8\xBE\xBD\xB4])"
HOUR = "([01]?[0-9]|2[0-3])"
ONE = "(?<=1)(?<!11)"
FEW = "(?<=[234])(?<!1[234])"


GEN = cap(["до", "от", "около", "более", "менее", "свыше", "после", "из", "без", "для", "кроме",
           "порядка", "вместо", "среди", "больше", "меньше", "с", "со"])
WITH = cap(["с", "со"])
DAT = cap(["к"])
ACC_DATE = cap(["на", "по", "сегодня", "завтра", "вчера"]) + ["Дата:"]
PREP = cap(["в", "о", "при"])

# Units: key, gender, then the forms after a count ending in one, in two to four, in the others,
# and after a fraction (the genitive singular), each with its leading space.
UNITS = [
    ("%", "m", "процент", "процента", "процентов", "процента"),
    ("км/ч", "m", "километр в час", "километра в час", "километров в час", "километра в час"),
    ("м/с", "m", "метр в секунду", "метра в секунду", "метров в секунду", "метра в секунду"),
    ("км²", "m", "квадратный километр", "квадратных километра", "квадратных километров",
     "квадратного километра"),
    ("м²", "m", "квадратный метр", "квадратных метра", "квадратных метров", "квадратного метра"),
    ("м³", "m", "кубический метр", "кубических метра", "кубических метров", "кубического метра"),
    ("°C", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("°С", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("℃", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("°", "m", "градус", "градуса", "градусов", "градуса"),
    ("км", "m", "километр", "километра", "километров", "километра"),
    ("см", "m", "сантиметр", "сантиметра", "сантиметров", "сантиметра"),
    ("мм", "m", "миллиметр", "миллиметра", "миллиметров", "миллиметра"),
    ("м", "m", "метр", "метра", "метров", "метра"),
    ("кг", "m", "килограмм", "килограмма", "килограммов", "килограмма"),
    ("мг", "m", "миллиграмм", "миллиграмма", "миллиграммов", "миллиграмма"),
    ("г", "m", "грамм", "грамма", "граммов", "грамма"),
    ("мл", "m", "миллилитр", "миллилитра", "миллилитров", "миллилитра"),
    ("л", "m", "литр", "литра", "литров", "литра"),
    ("га", "m", "гектар", "гектара", "гектаров", "гектара"),
    ("ч", "m", "час", "часа", "часов", "часа"),
    ("кВт", "m", "киловатт", "киловатта", "киловатт", "киловатта"),
    ("Вт", "m", "ватт", "ватта", "ватт", "ватта"),
    ("ГБ", "m", "гигабайт", "гигабайта", "гигабайт", "гигабайта"),
    ("МБ", "m", "мегабайт", "мегабайта", "мегабайт", "мегабайта"),
    ("₽", "m", "рубль", "рубля", "рублей", "рубля"),
    ("руб", "m", "рубль", "рубля", "рублей", "рубля"),
    ("млн руб", "m", "миллион рублей", "миллиона рублей", "миллионов рублей", "миллиона рублей"),
    ("млн ₽", "m", "миллион рублей", "миллиона рублей", "миллионов рублей", "миллиона рублей"),
    ("млрд руб", "m", "миллиард рублей", "миллиарда рублей", "миллиардов рублей",
     "миллиарда рублей"),
    ("млрд ₽", "m", "миллиард рублей", "миллиарда рублей", "миллиардов рублей",
     "миллиарда рублей"),
    ("млн", "m", "миллион", "миллиона", "миллионов", "миллиона"),
    ("млрд", "m", "миллиард", "миллиарда", "миллиардов", "миллиарда"),
    ("трлн", "m", "триллион", "триллиона", "триллионов", "триллиона"),
    ("тыс. руб", "f", "тысяча рублей", "тысячи рублей", "тысяч рублей", "тысячи рублей"),
    ("тыс. ₽", "f", "тысяча рублей", "тысячи рублей", "тысяч рублей", "тысячи рублей"),
    ("тыс", "f", "тысяча", "тысячи", "тысяч", "тысячи"),
    ("мин", "f", "минута", "минуты", "минут", "минуты"),
    ("сек", "f", "секунда", "секунды", "секунд", "секунды"),
    ("т", "f", "тонна", "тонны", "тонн", "тонны"),
    ("коп", "f", "копейка", "копейки", "копеек", "копейки"),
]


def rules():
    r = Rules()
    w = r.lines.append
    w("""# Russian text normalisation: numbers as Russian writes them, read in the case and gender that the
# words around them ask for. Times of day, dates (01.02.2027, 5 мая, 2025 г.), ordinals with their
# written endings (2-я, 3-го, 90-х), ranges (от 3 до 5 км, с 9 до 18), scores, telephone numbers,
# numbers with blanks or points between thousands and decimal commas, amounts with their units and
# currencies (3 км, 990 ₽, 5 млн, 7 %), euros, centuries in Roman numerals, the usual abbreviations
# that end in a dot (т. е., ул., г.), which never end a sentence there, and the symbols read out in
# running text. A number after a preposition that governs the genitive (до, от, около, более, ...)
# is read in the genitive, after к in the dative, a date after на, по or сегодня in the
# nominative, a year after в, о or при in the prepositional; its noun agrees with it.
#
# The rules that read numbers begin at a digit, the preposition before it being looked behind, and
# each is one search of the text whose branches are tried in order, the longest first: a term
# "$n:text" adds its text only where group n took part, so that each branch adds only its own
# words. Between rules, at one place the longest match wins and, for matches of equal length, the
# smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1

[map]
; Symbols read out; the start of a telephone number; the month by its number; the minutes of a
; time (ноль пять, сорок пять), and in the genitive and dative, none for 00; the units and
; currencies with their noun after a count ending in one, in two to four, in the others and after
; a fraction; the copecks and cents after the comma; centuries in Roman numerals
symbol =
phone_prefix =
month =
minute =
minute_gen =
minute_dat =
unit_one =
unit_few =
unit_many =
unit_frac =
kopecks =
cents =
roman =
roman_gen =
roman_prep =

[set]
; Patterns that a rule takes in as one group each (&&set:NAME&&): a number as Russian writes it (its
; fraction left out), with its minus sign
amount =

[general]""")
    # a map in a pattern is a group of its own
    # Units as tries of their letters, each a group whose text the maps of their forms look up
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")"
    unit_m = "(" + trie_pattern([u[0] for u in UNITS if u[1] == "m"]) + ")"
    unit_f = "(" + trie_pattern([u[0] for u in UNITS if u[1] == "f"]) + ")"
    # a whole unit and no letter after it, looked at before the branches that read one: a number
    # before a word that only begins as a unit does (20 лет, 12 градусов) is passed over at once
    unit_word = f"(?={BO}(?:{trie_pattern([u[0] for u in UNITS])}){NOLETTER})"

    minutes = [":(?:(0[0-9])|([1-5][0-9]))"]
    date_suffix = f"(?:{BO}г(?:(\\.){ENDS}|\\.)|{B}года)?"

    def dotted_date(form):
        return (f"{DAY}\\.{MON}\\.{YEAR}{date_suffix}(?![0-9])",
                [f"Num2Ordinal.{form}($1)", "$2: ", "$2:map:month", "$3: ",
                 "Num2Ordinal.gen($3)", "$3: года", "$4:."])

    def month_date(form):
        return (f"{DAY} {MONTH_NAME}(?:{B}{YEAR}{date_suffix})?(?![0-9])",
                [f"Num2Ordinal.{form}($1)", "$2: ", "$2", "$3: ", "Num2Ordinal.gen($3)",
                 "$3: года", "$4:."])

    # --- after prepositions ---
    def context_date(form):
        suffix = f"(?:{BO}г\\.|{B}года)?"
        return [
            (f"{DAY}\\.{MON}\\.{YEAR}{suffix}(?![0-9])",
             [f"Num2Ordinal.{form}($1)", "$2: ", "$2:map:month", "$3: ", "Num2Ordinal.gen($3)",
              "$3: года"]),
            (f"{DAY} {MONTH_NAME}(?:{B}{YEAR}{suffix})?(?![0-9])",
             [f"Num2Ordinal.{form}($1)", "$2: ", "$2", "$3: ", "Num2Ordinal.gen($3)", "$3: года"]),
        ]

    r.comment("""
Numbers after a preposition, looked behind. After one that governs the genitive (с and со only
before до or по, or with a time): times (с девяти до восемнадцати, whole hours without their
minutes), the first day of a range of days (с первого по десятое июня), amounts with their units,
numbers; dates and years take the genitive there as in running text (below). After к the dative;
after на, по and сегодня a date in the nominative; между ... и the instrumental; after в, о and
при a year in the prepositional (в тысяча девятьсот сорок первом году), and after в a time
written with a point.""")
    not_with = "(?<!" + "|".join(f"(?<![^ \\n(]){w} " for w in WITH) + ")"
    minutes = "(?![0-9]|[:.,][0-9])"
    between = cap(["между"])
    # The last letters of the prepositions, looked at first: most numbers stand after other words.
    last_letters = "(?<=[\\xBE\\x82\\xB5\\xB7\\x8F\\xB8\\x81\\xB0\\xA1\\xBA\\x9A\\x83\\xB2\\x92\\x9E:] )"
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−)" + last_letters +
                 before_grouped(GEN + DAT + ACC_DATE + between + PREP),
                 branches=[
        guarded(before_grouped(GEN), [
            (f"{HOUR}:([0-5][0-9]){minutes}", ["Num2Cardinal.gen($1)", "$2:map:minute_gen"]),
            (f"{DAY}(?= по {DAY[1:-1] and '(?:' + DAY[1:]} (?:{MONTH_NAME[1:]})",
             ["Num2Ordinal.n.gen($1)"]),
            guarded(not_with, [
                guarded(f"(?={NUMBER_CHARS}(?:,[0-9]+)?{unit_word})", [
                    (f"{A}{ONE}{BO}{unit_m}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_frac"]),
                    (f"{A}{ONE}{BO}{unit_f}{TAIL}", ["Num2Cardinal.f.gen($1)", "$2:map:unit_frac"]),
                    (f"{AF}{BO}{unit}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_frac"]),
                    (f"{A}{BO}{unit}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_many"]),
                ]),
                (f"{A}(?:,[0-9]+)?{END}", ["Num2Cardinal.gen($1)"]),
            ]),
            (f"({SIGN}{START}{INT}(?:,[0-9]+)?)(?= (?:до|по) [0-9−-])", ["Num2Cardinal.gen($1)"]),
        ]),
        guarded(before_grouped(DAT), [
            (f"{HOUR}:([0-5][0-9]){minutes}", ["Num2Cardinal.dat($1)", "$2:map:minute_dat"]),
            *context_date("n.dat"),
            (f"{YEAR}{B}(?:году|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.dat($1)", "$1: году", "$2:."]),
            (f"({SIGN}{START}{INT}(?:,[0-9]+)?){END}", ["Num2Cardinal.dat($1)"]),
        ]),
        # the shape of what a branch reads, looked at before the words behind: a number after
        # another word that ends as one of these do is passed over at once
        guarded(f"(?=[0-9]{{1,2}}(?:\\.[0-9]| {MONTH_START}))" + before_grouped(ACC_DATE),
                context_date("n")),
        guarded(before_grouped(between), [
            (f"{A} и {A}{END}", ["Num2Cardinal.ins($1)", "$2: и ", "Num2Cardinal.ins($2)"]),
        ]),
        guarded("(?=[0-9]{4}|[0-9]{1,2}\\.[0-9])" + before_grouped(PREP), [
            (f"{YEAR}{BO}(?:–|—|-){BO}{YEAR}{B}(?:гг\\.|годах)",
             ["Num2Ordinal.prep($1)", "$2: - ", "Num2Ordinal.prep($2)", "$2: годах"]),
            (f"{YEAR}{B}(?:году|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.prep($1)", "$1: году", "$2:."]),
            (f"{HOUR}\\.([0-5][0-9]){minutes}", ["Num2Cardinal($1)", "$2:map:minute"]),
        ]),
    ])
    # --- dates, years, times, scores ---
    r.comment("""
Telephone numbers read in their groups, a group that begins with zero digit by digit; dates in
running text in the genitive (пятого мая: when?); years with their noun; times of day,
the minutes below ten with their zero (десять ноль пять); scores, the two numbers one after the
other (два ноль)""")
    g3 = "(?:(0[0-9]{2})|([1-9][0-9]{2}))"
    g2 = "(?:(0[0-9])|([1-9][0-9]))"
    r.add_merged(prefix="(?=[0-9+])(?<![0-9])", branches=[
        guarded("(?=(?:\\+7|8)[ (-]|[0-9]{3}-[0-9]{2}-)", [
            (f"(?<![0-9])(\\+7|8)[ -]?\\(?{g3}\\)?[ -]?{g3}[ -]?{g2}[ -]?{g2}(?![0-9])",
         ["$1:map:phone_prefix", "$1: ", "Num2Digits($2)", "Num2Cardinal($3)", "$1: ",
          "Num2Digits($4)", "Num2Cardinal($5)", "$1: ", "Num2Digits($6)", "Num2Cardinal($7)",
          "$1: ", "Num2Digits($8)", "Num2Cardinal($9)"]),
            (f"(?<![0-9+-])(?=[0-9]{{3}}-[0-9]{{2}}-[0-9]{{2}}(?![0-9]|-[0-9]))({g3})-{g2}-{g2}",
         ["Num2Digits($2)", "Num2Cardinal($3)", "$1: ", "Num2Digits($4)", "Num2Cardinal($5)",
          "$1: ", "Num2Digits($6)", "Num2Cardinal($7)"]),
        ]),
        guarded("(?=[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9])", [dotted_date("n.gen")]),
        guarded("(?=[0-9]{1,2} " + MONTH_START + ")", [month_date("n.gen")]),
        guarded(f"(?=[0-9]{{4}}(?:{B}|–|—|-))", [
            (f"{YEAR}{BO}(?:–|—|-){BO}{YEAR}{B}(?:гг\\.|годы)",
             ["Num2Ordinal($1)", "$2: - ", "Num2Ordinal($2)", "$2: годы"]),
            (f"{YEAR}{B}(?:года|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.gen($1)", "$1: года", "$2:."]),
            (f"{YEAR}{B}год{NOLETTER}", ["Num2Ordinal($1)", "$1: год"]),
            (f"{YEAR}{B}году{NOLETTER}", ["Num2Ordinal.prep($1)", "$1: году"]),
            (f"{YEAR}{B}годом{NOLETTER}", ["Num2Ordinal.ins($1)", "$1: годом"]),
        ]),
        guarded("(?=[0-9]{1,2}:[0-9])", [
            (f"(?<![0-9:.,]){HOUR}:([0-5][0-9])(?![0-9]|[:.,][0-9])",
             ["Num2Cardinal($1)", "$2:map:minute"]),
            ("(?<![0-9:.,])([0-9]{1,2}):([0-9])(?![0-9]|[:.,][0-9])",
             ["Num2Cardinal($1)", "$2: ", "Num2Cardinal($2)"]),
        ]),
    ])
    roman = "(?<![A-Za-z])&&map:roman&&"
    ROMAN_BRANCHES = [
        (f"{roman} век{NOLETTER}", ["$1:map:roman", "$1: век"]),
        (f"{roman} века{NOLETTER}", ["$1:map:roman_gen", "$1: века"]),
        (f"{roman} веке{NOLETTER}", ["$1:map:roman_prep", "$1: веке"]),
        (f"{before(['в', 'В'])}{roman} в\\.{ENDS}", ["$1:map:roman_prep", "$1: веке."]),
        (f"{before(['в', 'В'])}{roman} (?:веке|в\\.)", ["$1:map:roman_prep", "$1: веке"]),
        (f"{roman} в\\.{ENDS}", ["$1:map:roman_gen", "$1: века."]),
        (f"{roman} в\\.", ["$1:map:roman_gen", "$1: века"]),
        ]
    # --- endings, units, numbers ---
    r.comment("""
Ordinals with their written endings (2-я, 3-го, 5-м, 90-х; a decade in -е is plural: 1990-е, 20-е
годы) and cardinals with theirs (2-х, 5-ти); amounts with their units, currencies and %: the noun
agrees with the number's last word (один километр, два километра, пять километров) and takes the
genitive singular after a fraction, a feminine noun counts in the feminine (одна тонна, две
минуты), a unit's dot goes with it unless it also ends the sentence; roubles with their copecks; numbers: thousands grouped by
blanks or points, a point in any other place (версия два точка ноль), the minus sign before them
(the typographic one too)""")
    e = r"(?!\xD0|\xD1)"
    o = "([0-9]+)-"
    # Where something may follow a number that this rule reads: an ending, a dash and a number, a
    # unit, a rouble sign; most numbers are passed over at once.
    follows = (f"(?={NUMBER_CHARS}(?:-{CYR}|{BO}(?:–|—|-){BO}[0-9]|,[0-9]{{2}}{BO}(?:₽|руб)|"
               f"(?:,[0-9]+)?{unit_word[3:-1]}))")
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9])(?<![0-9])" + follows, branches=[
            ("(?<![0-9.,])([0-9]+-(?:ая|ья|я|ый|ой|ий|й|ого|его|го|ому|ему|му|ыми|ими|ым|им|ом|"
             f"ем|м|ое|ее|ье|е|ую|ью|ю|ые|ых|их|ух|ех|ёх|х|ти|и|ми|мя)){e}", ["Num2Ordinal($1)"]),
            guarded(f"(?=[0-9]+{BO}(?:–|—|-){BO}[0-9])", [
                (f"{A}{BO}(?:–|—|-){BO}{A}(?:{ONE}{BO}{unit_m}|{BO}{unit_m}){TAIL}",
                 ["$1:от ", "Num2Cardinal.gen($1)", "$2: до ", "Num2Cardinal.gen($2)",
                  "$3:map:unit_frac", "$4:map:unit_many"]),
                (f"{A}{BO}(?:–|—|-){BO}{A}(?:{ONE}{BO}{unit_f}|{BO}{unit_f}){TAIL}",
                 ["$1:от ", "Num2Cardinal.f.gen($1)", "$2: до ", "Num2Cardinal.f.gen($2)",
                  "$3:map:unit_frac", "$4:map:unit_many"]),
            ]),
            guarded(f"(?={NUMBER_CHARS},[0-9]{{2}}{BO}(?:₽|руб))", [
                (f"{A}(?:{ONE}(,)|{FEW}(,)|(,))([0-9]{{2}}){BO}(?:₽|руб{DOT}){NOLETTER}",
                 ["Num2Cardinal($1)", "$2: рубль", "$3: рубля", "$4: рублей", "$5:map:kopecks"]),
            ]),
            guarded(f"(?={NUMBER_CHARS}(?:,[0-9]+)?{unit_word})", [
                (f"{A}(?:{ONE}{BO}{unit_m}|{FEW}{BO}{unit_m}|{BO}{unit_m}){TAIL}",
                 ["Num2Cardinal($1)", "$2:map:unit_one", "$3:map:unit_few", "$4:map:unit_many"]),
                (f"{A}(?:{ONE}{BO}{unit_f}|{FEW}{BO}{unit_f}|{BO}{unit_f}){TAIL}",
                 ["LocalNum2Cardinal($1)", "$2:map:unit_one", "$3:map:unit_few",
                  "$4:map:unit_many"]),
                (f"{AF}{BO}{unit}{TAIL}", ["Num2Cardinal($1)", "$2:map:unit_frac"]),
            ]),
    ])
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9]|[&@]|№)(?<![0-9])", branches=[
        guarded(f"(?=(?:-|−)?[0-9]{{1,3}}{B}[0-9]{{3}})", [
            (f"({SIGN}(?<![0-9])[0-9]{{1,3}}(?:{B}[0-9]{{3}})+(?:,[0-9]+)?)(?![0-9])",
             ["Num2Cardinal($1)"]),
        ]),
        guarded("(?=(?:-|−)?[0-9]+\\.[0-9])", [
            (f"({SIGN}(?<![0-9.,])[0-9]{{1,3}}(?:\\.[0-9]{{3}})+(?:,[0-9]+)?)(?![0-9]|[.,][0-9])",
             ["Num2Cardinal($1)"]),
            ("(?<![0-9.,])([0-9]+)\\.([0-9]+)(?![0-9]|[.,][0-9])",
             ["Num2Cardinal($1)", "$2: точка ", "Num2Digits($2)"]),
        ]),
        ("(?<![0-9A-Za-z])(?:-|−)([0-9]+(?:,[0-9]+)?)", ["$1:минус ", "Num2Cardinal($1)"]),
        ("([0-9]+(?:,[0-9]+)?)", ["Num2Cardinal($1)"]),
        ("&&map:symbol&&", ["$1:map:symbol"]),
    ])
    r.comment("Centuries in Roman numerals (XXI век, в XX веке, XIX в.)")
    r.add_merged(prefix="(?=[IVX])", branches=ROMAN_BRANCHES)
    r.comment("A dash between two numbers, as between two words (два-три дня); a minus between "
              "blanks")
    r.add("(?<=[0-9]|[0-9] |[0-9]\u00a0|[0-9]\u2009|[0-9]\u202f)(?:–|—)(?=" + BO + "[0-9])", "-")
    r.add("(?<= )−(?= )", "минус")
    # --- dollars ---
    r.comment("Dollars with their cents, the sign before or after the amount")
    r.add_merged([
        (f"{A}{ONE},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: доллар", "$2:map:cents"]),
        (f"{A}{FEW},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: доллара", "$2:map:cents"]),
        (f"{A},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: долларов", "$2:map:cents"]),
        (f"{AF}(?![0-9])", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{ONE}{END}", ["Num2Cardinal($1)", "$1: доллар"]),
        (f"{A}{FEW}{END}", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{END}", ["Num2Cardinal($1)", "$1: долларов"]),
    ], prefix="\\$" + BO)
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−)", branches=[
        (f"{A}{ONE}{BO}\\$", ["Num2Cardinal($1)", "$1: доллар"]),
        (f"{A}{FEW}{BO}\\$", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{BO}\\$", ["Num2Cardinal($1)", "$1: долларов"]),
    ])
    # --- centuries, abbreviations, symbols ---
    r.comment("""
Abbreviations that end in a dot, read as words. A match begins at the first dot, the letters before it
staying as written and the rest of the word following them (т.е.: т + о есть), so that a text is
searched at its dots alone. Where the sentence ends at one that may end it (и т. д.) its dot stays;
one that stands before a number or a name never ends it.""")

    def after(words):
        return "(?<=" + "|".join(f"(?<![^ \\n(]){w}" for w in words) + ")"

    t = after(["т", "Т"])
    before_number = "(?= ?[0-9])"
    # Grouped by the last letter before the dot, which is looked at first.
    r.add_merged(prefix="(?=\\.)", branches=[
        guarded("(?<=т|Т)", [
            (f"{t}(\\.) ?д\\.{ENDS}", ["$1:ак далее."]),
            (f"{t}(\\.) ?п\\.{ENDS}", ["$1:ому подобное."]),
            (f"{t}(\\.) ?д\\.", ["$1:ак далее"]),
            (f"{t}(\\.) ?п\\.", ["$1:ому подобное"]),
            (f"{t}(\\.) ?е\\.", ["$1:о есть"]),
            (f"{t}(\\.) ?к\\.", ["$1:ак как"]),
            (f"{t}(\\.) ?н\\.", ["$1:ак называемый"]),
            (f"{after(['т'])}(\\.){before_number}", ["$1:ом"]),
            (f"{after(['ст'])}(\\.){before_number}", ["$1:атья"]),
        ]),
        guarded("(?<=н)", [
            (f"{after(['н'])}(\\.) ?э\\.{ENDS}", ["$1:ашей эры."]),
            (f"{after(['н'])}(\\.) ?э\\.", ["$1:ашей эры"]),
        ]),
        guarded("(?<=р)", [
            (f"{after(['др'])}(\\.){ENDS}", ["$1:угие."]),
            (f"{after(['др'])}(\\.)", ["$1:угие"]),
            (f"{after(['напр', 'Напр'])}(\\.)", ["$1:имер"]),
            (f"{after(['стр'])}(\\.){before_number}", ["$1:аница"]),
        ]),
        guarded("(?<=л)", [
            (f"{after(['ул', 'Ул'])}(\\.)", ["$1:ица"]),
            (f"{after(['пл'])}(\\.)", ["$1:ощадь"]),
            (f"{after(['обл'])}(\\.)", ["$1:асть"]),
            (f"{after(['тел', 'Тел'])}(\\.)", ["$1:ефон"]),
            (f"{after(['гл'])}(\\.){before_number}", ["$1:ава"]),
        ]),
        guarded("(?<=м)", [
            (f"{after(['им'])}(\\.)", ["$1:ени"]),
            (f"{after(['см', 'См'])}(?<![0-9] см|[0-9]см)(\\.)(?! ?[0-9])", ["$1:отри"]),
        ]),
        guarded("(?<=ф)", [(f"{after(['проф'])}(\\.)", ["$1:ессор"])]),
        guarded("(?<=д)", [
            (f"{after(['акад'])}(\\.)", ["$1:емик"]),
            (f"{after(['д'])}(\\.){before_number}", ["$1:ом"]),
        ]),
        guarded("(?<=г)", [
            (f"{after(['в г', 'В г'])}(\\.)(?= ?{UPPER})", ["$1:ороде"]),
            (f"{after(['г'])}(\\.)(?= ?{UPPER})", ["$1:ород"]),
        ]),
        guarded("(?<=в)", [(f"{after(['кв'])}(\\.){before_number}", ["$1:артира"])]),
        guarded("(?<=с)", [
            (f"{after(['рис'])}(\\.){before_number}", ["$1:унок"]),
            (f"{after(['с'])}(\\.){before_number}", ["$1:траница"]),
        ]),
        guarded("(?<=п)", [(f"{after(['п'])}(\\.){before_number}", ["$1:ункт"])]),
    ])
    r.comment("Signs between words")
    r.add("\\+", "плюс")
    r.add("=", "равно")
    return r


# The euro rules as the source had them before the other rules were written.
EUROS = r"""
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?<=1)(?<!11)(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?<=1)(?<!11)(?: | | | )?€)|||Num2Cardinal($1)+ цент
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?: | | | )?€)|||Num2Cardinal($1)+ цента
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?: | | | )?€)|||Num2Cardinal($1)+ центов
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?<=1)(?<!11)(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?<=1)(?<!11)(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ цент
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ цента
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ центов
(?|€(?: | | | )?&&set:amount&&(?:,00)?(?![0-9])|&&set:amount&&(?:,00)?(?: | | | )?€)|||Num2Cardinal($1)+ евро
(?|€(?: | | | )?(&&set:amount&&,[0-9]+)(?![0-9])|(&&set:amount&&,[0-9]+)(?: | | | )?€)|||Num2Cardinal($1)+ евро
"""


def euro_lines(r):
    r.comment("""
Euros, the sign after the amount or before it (both forms of a rule number their groups alike).
"евро" does not change; cents are read as cents, whose noun agrees as that of percentages, without
the euros when there are none and without the cents when they are 00; any other fraction is read
as a number.""")
    for line in EUROS.strip("\n").split("\n"):
        pattern, terms = line.split("|||")
        r.add(pattern, terms)


def maps():
    out = []
    w = out.append
    w("@@map symbol")
    w("&|||и")
    w("№|||номер")
    w("@|||собака")
    w("@@map phone_prefix")
    w("+7|||плюс семь")
    w("8|||восемь")
    w("@@map month")
    for i, m in enumerate(MONTHS, 1):
        w(f"{i}|||{m}")
        if i < 10:
            w(f"0{i}|||{m}")
    nominative = ["ноль", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь",
                  "девять", "десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать",
                  "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"]
    genitive = ["", "одной", "двух", "трёх", "четырёх", "пяти", "шести", "семи", "восьми",
                "девяти", "десяти", "одиннадцати", "двенадцати", "тринадцати", "четырнадцати",
                "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати"]
    dative = ["", "одной", "двум", "трём", "четырём"] + genitive[5:]
    tens = {"nom": ["", "", "двадцать", "тридцать", "сорок", "пятьдесят"],
            "gen": ["", "", "двадцати", "тридцати", "сорока", "пятидесяти"]}

    def minute_words(n, units, tens_words):
        if n < 20:
            return units[n]
        return tens_words[n // 10] + ("" if n % 10 == 0 else " " + units[n % 10])

    w("@@map minute")
    for n in range(60):
        words = minute_words(n, nominative, tens["nom"])
        w(f"{n:02d}||| {'ноль ' if n < 10 else ''}{words}")
    for name, units in (("minute_gen", genitive), ("minute_dat", dative)):
        w(f"@@map {name}")
        w("00|||")
        for n in range(1, 60):
            words = minute_words(n, units, tens["gen"])
            w(f"{n:02d}||| {'ноль ' if n < 10 else ''}{words}")
    for k, suffix in enumerate(("one", "few", "many", "frac"), 2):
        w(f"@@map unit_{suffix}")
        for u in UNITS:
            w(f"{u[0]}||| {u[k]}")
    fem = ["", "одна", "две", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять",
           "десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать",
           "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"]
    tens = ["", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят",
            "восемьдесят", "девяносто"]
    masc = ["", "один", "два"] + fem[3:]

    def words(n, units):
        if n < 20:
            return units[n]
        return tens[n // 10] + ("" if n % 10 == 0 else " " + units[n % 10])

    def form(n, one, few, many):
        if 11 <= n % 100 <= 14:
            return many
        if n % 10 == 1:
            return one
        if 2 <= n % 10 <= 4:
            return few
        return many

    w("@@map kopecks")
    for n in range(1, 100):
        w(f"{n:02d}||| {words(n, fem)} {form(n, 'копейка', 'копейки', 'копеек')}")
    w("@@map cents")
    for n in range(1, 100):
        w(f"{n:02d}||| {words(n, masc)} {form(n, 'цент', 'цента', 'центов')}")
    ordinals = ["первый", "второй", "третий", "четвёртый", "пятый", "шестой", "седьмой", "восьмой",
                "девятый", "десятый", "одиннадцатый", "двенадцатый", "тринадцатый", "четырнадцатый",
                "пятнадцатый", "шестнадцатый", "семнадцатый", "восемнадцатый", "девятнадцатый",
                "двадцатый", "двадцать первый", "двадцать второй"]
    romans = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII",
              "XIV", "XV", "XVI", "XVII", "XVIII", "XIX", "XX", "XXI", "XXII"]

    def inflect(word, ending, third):
        if word.endswith("третий"):
            return word[:-len("третий")] + third
        return word[:-2] + ending

    w("@@map roman")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{o}")
    w("@@map roman_gen")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{inflect(o, 'ого', 'третьего')}")
    w("@@map roman_prep")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{inflect(o, 'ом', 'третьем')}")
    w("@@set amount")
    w("(?:(?<![0-9A-Za-z])-)?(?<![0-9])(?:[0-9]{1,3}(?:" + B + "[0-9]{3})+|[0-9]+)")
    return out


@say_as.adding("russian")
def text():
    r = rules()
    euro_lines(r)
    return "\n".join(r.lines + maps()) + "\n"
