"""Writes thai.tnrules."""
from . import say_as
from . import CLOCK_H, CLOCK_H_END, BO, Rules, added_time, guarded, source, trie_pattern
from . import twelve_hour
from . import code_branch
from .southeast import (ARABIC_DIGITS, DURATION, ISO_DATE, PROPER, digit_run, REGNAL_NAMES, ROMAN_CHARACTER_RUN, ROMAN_SETS,
                        SLASH, TIME_ZONE, VULGAR_FORMS, VULGAR_LATIN1, after_name, currency_map,
                        currency_ahead, currency_pattern, factored, signs_between_numbers,
                        small_code_guard)

# (Thai writes no blank between words: a Thai letter against a code does not join it)
THAI = ("thai",)

FILE = "thai.tnrules"

HEADER = """\
# Thai text normalisation: numbers as Thai writes them, in ASCII or Thai digits (times and dates
# too). Thousands grouped by commas, the fraction after a point, an optional minus sign (the
# typographic one too); times of day with or without น. (09:45 น.: เก้านาฬิกาสี่สิบห้านาที); dates
# written with slashes (the month's name); the abbreviations that end in a dot (พ.ศ., ค.ศ., the
# months' ม.ค. to ธ.ค., จ., อ., ต., ถ.), read as words and never ending a sentence; ranges with ถึง;
# telephone numbers digit by digit; amounts in baht and dollars, percentages, degrees and the usual
# units.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

THAI_DIGIT = "\\xE0\\xB9[\\x90-\\x99]"
SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
AF = "(" + SIGN + "(?<![0-9.,])(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(?:\\.[0-9]+)?)"
END = "(?![0-9]|[.,][0-9])"
MONTHS = ["มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน", "พฤษภาคม", "มิถุนายน", "กรกฎาคม",
          "สิงหาคม", "กันยายน", "ตุลาคม", "พฤศจิกายน", "ธันวาคม"]
# The abbreviations of the months, as the letters before the first dot and the rest of the name.
MONTH_ABBREVIATIONS = [("ม", "ค", "กราคม"), ("ก", "พ", "ุมภาพันธ์"), ("มี", "ค", "นาคม"),
                       ("เม", "ย", "ษายน"), ("พ", "ค", "ฤษภาคม"), ("มิ", "ย", "ถุนายน"),
                       ("ก", "ค", "รกฎาคม"), ("ส", "ค", "ิงหาคม"), ("ก", "ย", "ันยายน"),
                       ("ต", "ค", "ุลาคม"), ("พ", "ย", "ฤศจิกายน"), ("ธ", "ค", "ันวาคม")]
UNITS = [("ft", "ฟุต"), ("lb", "ปอนด์"), ("lbs", "ปอนด์"), ("oz", "ออนซ์"), ("yd", "หลา"),
         ("%", "เปอร์เซ็นต์"), ("°C", "องศาเซลเซียส"), ("℃", "องศาเซลเซียส"), ("°", "องศา"),
         ("km", "กิโลเมตร"), ("กม.", "กิโลเมตร"), ("kg", "กิโลกรัม"), ("กก.", "กิโลกรัม"),
         ("cm", "เซนติเมตร"), ("ซม.", "เซนติเมตร"), ("mm", "มิลลิเมตร"), ("มม.", "มิลลิเมตร"),
         ("m", "เมตร"), ("g", "กรัม"), ("ml", "มิลลิลิตร"), ("l", "ลิตร"), ("ชม.", "ชั่วโมง"),
         ("ตร.ม.", "ตารางเมตร"), ("m²", "ตารางเมตร"), ("‰", "ต่อพัน"), ("μm", "ไมโครเมตร"),
         ("µm", "ไมโครเมตร"), ("μg", "ไมโครกรัม"), ("µg", "ไมโครกรัม"), ("KB", "กิโลไบต์"),
         ("MB", "เมกะไบต์"), ("GB", "กิกะไบต์"), ("TB", "เทราไบต์"), ("kWh", "กิโลวัตต์ชั่วโมง"),
         ("kW", "กิโลวัตต์"), ("W", "วัตต์"), ("mAh", "มิลลิแอมป์ชั่วโมง")]
# The words of each currency a text writes, by its code; the dollar sign alone is plain dollars.
CURRENCY_WORDS = {"USD": "ดอลลาร์สหรัฐ", "EUR": "ยูโร", "GBP": "ปอนด์", "JPY": "เยน",
                  "CNY": "หยวน", "KRW": "วอน", "THB": "บาท", "VND": "ด่ง", "PHP": "เปโซ",
                  "IDR": "รูเปียห์", "MYR": "ริงกิต", "SGD": "ดอลลาร์สิงคโปร์",
                  "HKD": "ดอลลาร์ฮ่องกง", "AUD": "ดอลลาร์ออสเตรเลีย", "INR": "รูปี",
                  "CHF": "ฟรังก์สวิส"}
CURRENCIES = currency_map(CURRENCY_WORDS, {"$": "ดอลลาร์"})
# The scale words written after an amount before its currency's sign is read (฿5 ล้าน).
SCALES = ["พัน", "หมื่น", "แสน", "ล้าน"]
SIGNS = [("×", "คูณ"), ("÷", "หาร"), ("=", "เท่ากับ"), ("+", "บวก"), ("−", "ลบ"), ("-", "ลบ")]
# Words after which a score stands, at once or after the opponent's name (ชนะเวียดนาม 3-1).
SCORE_WORDS = ["ชนะ", "แพ้", "เสมอ", "สกอร์", "เอาชนะ"]
# Titles written short before a name, and the capital's name written short
TITLES = [("ดร", "ดอกเตอร์"), ("ศ", "ศาสตราจารย์"), ("รศ", "รองศาสตราจารย์"),
          ("ผศ", "ผู้ช่วยศาสตราจารย์"), ("นพ", "นายแพทย์"), ("พญ", "แพทย์หญิง"),
          ("ทพ", "ทันตแพทย์"), ("กทม", "กรุงเทพมหานคร")]


def rules():
    r = Rules()
    score_terms = ["Num2Cardinal($1)", "$2:ต่อ", "Num2Cardinal($2)"]
    iso_terms = ["Num2Cardinal($3)", "$2: ", "$2:map:month", "$1: ", "Num2Cardinal($1)"]
    time = f"(?:([01]?[0-9]|2[0-3])(?:[:.]|{CLOCK_H})(?:00|([0-5][0-9])){CLOCK_H_END})(?: ?น\\.)?"
    time_terms = ["Num2Cardinal($1)", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที"]
    no_thai_digit = f"(?<!{THAI_DIGIT})"
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("ขีด", "ทับ", "Num2Cardinal", "Num2Digits",
                                 after=["เลขที่ ", "เลขที่", "ใบแจ้งหนี้ ", "ใบกำกับภาษี "],
                                 slash_after=False)])
    r.comment("""
Telephone numbers digit by digit, free numbers (1-800-123-456) and those of four digits after โทร
or สายด่วน (โทร 1112) too; codes after รหัส digit by digit; dates written with slashes; a
house number with its slash (99/1: เก้าสิบเก้าทับหนึ่ง); a day and a month after วันที่; fractions
(2/3: เศษสองส่วนสาม); dates in ISO's order and with points; a time with seconds before น.;
durations (2:03:04: สองชั่วโมงสามนาทีสี่วินาที); times of day, with their น. (its dot is no
sentence's end), and a range of two; a score after ชนะ, แพ้, เสมอ and one in brackets after it
(สองต่อศูนย์); ranges of numbers with ถึง. Each kind is tried only where the shape of the text after
the digits allows it, and where two kinds could start at one place, the longer first""")
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.), read on the clock of twenty-four hours as Thai
reads its times (สิบเก้านาฬิกาสามสิบนาที)""")
    r.add_merged(twelve_hour(lambda half, dot: [
        f"$1:map:hour_{half}", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที",
        f"${dot}:."]) + [
        # (an hour written against its h: a time of day after เวลา but ใช้เวลา, which asks how
        # long, else hours)
        ("(?<=เวลา |เวลา)(?<!ใช้เวลา |ใช้เวลา)([01]?[0-9]|2[0-3])h(?![0-9A-Za-z])",
         ["Num2Cardinal($1)", "$1:นาฬิกา"]),
        ("(?<![0-9:.,])([0-9]{1,2})h(?![0-9A-Za-z])",
         ["Num2Cardinal($1)", "$1:ชั่วโมง"])])
    r.add_merged(prefix="(?<![0-9])(?=[0-9+-])", branches=[
        guarded(f"{no_thai_digit}(?=\\+)", [
            ("(\\+) ?(66[ -]?[0-9]{1,2}[ -]?[0-9]{3,4}[ -]?[0-9]{4})(?![0-9])",
             ["$1:บวก ", "Num2Digits($2)"])]),
        guarded(f"{no_thai_digit}(?=1)", [
            ("(1[ -]?800[ -]?[0-9]{3}[ -]?[0-9]{3})(?![0-9])", ["Num2Digits($1)"]),
            ("(?<=โทร |โทร\\.|โทร\\. |โทร|สายด่วน |สายด่วน)(1[0-9]{3})(?![0-9])", ["Num2Digits($1)"])]),
        guarded(f"{no_thai_digit}(?=0)", [
            ("(0[0-9]{1,2}-[0-9]{3,4}-[0-9]{4})(?![0-9])", ["Num2Digits($1)"]),
            ("(0[0-9]{1,2} [0-9]{3,4} [0-9]{4})(?![0-9])", ["Num2Digits($1)"])]),
        guarded("(?=[0-9]{3})", [
            ("(?<=รหัสไปรษณีย์ |รหัสไปรษณีย์|รหัส |รหัส)([0-9]{3,})(?![0-9]|[.,][0-9])",
             ["Num2Digits($1)"])]),
        guarded(f"{no_thai_digit}(?=[0-9]{{1,2}}/[0-9]{{1,2}}/[0-9]{{4}})", [
            ("(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])/([0-9]{4})(?![0-9])",
             ["Num2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "Num2Cardinal($3)"])]),
        guarded(f"(?=-?[0-9]++{SLASH})", [
            ("(?<=เลขที่ |เลขที่)([0-9]+)/([0-9]+)(?![0-9])",
             ["Num2Cardinal($1)", "$2:ทับ", "Num2Cardinal($2)"]),
            ("(?<=วันที่ |วันที่)(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])(?![0-9/])",
             ["Num2Cardinal($1)", "$2: ", "$2:map:month"]),
            # (a denominator of thousands keeps its commas: 1/10,000)
            (f"(-?[0-9]+{SLASH}(?:[1-9][0-9]{{0,2}}(?:,[0-9]{{3}})+|[0-9]+))(?![0-9/-])",
             ["Num2Fraction($1)"])]),
        guarded("(?=[0-9]{4}-)", [(ISO_DATE, iso_terms)]),
        guarded("(?=[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4})", [
            ("(3[01]|[12][0-9]|0?[1-9])\\.(1[0-2]|0?[1-9])\\.([0-9]{4})(?![0-9]|[.,][0-9])",
             ["Num2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "Num2Cardinal($3)"])]),
        guarded("(?=[0-9]{1,2}:[0-9]{2}:)", [
            ("([01]?[0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) ?น\\.",
             ["Num2Cardinal($1)", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที", "Num2Cardinal($3)",
              "$3:วินาที"]),
            (DURATION, ["Num2Cardinal($1)", "$1:ชั่วโมง", "Num2Cardinal($2)", "$2:นาที",
                        "Num2Cardinal($3)", "$3:วินาที"])]),
        guarded(f"{no_thai_digit}(?=[0-9]{{1,2}}(?:[:.h]| ?น))", [
            (f"{time} ?(?:–|-) ?(?:([01]?[0-9]|2[0-3])[:.](?:00|([0-5][0-9])))(?: ?น\\.)?"
             "(?![0-9])", time_terms + ["$3:ถึง", "Num2Cardinal($3)", "$3:นาฬิกา",
                                         "Num2Cardinal($4)", "$4:นาที"]),
            (f"{time}(?![0-9])", time_terms),
            ("([0-9]{1,2}) ?น\\.", ["Num2Cardinal($1)", "$1:นาฬิกา"])]),
        guarded("(?=[0-9]{1,3}-[0-9])", [
            (f"(?<={'|'.join(w + ' ' for w in SCORE_WORDS)})([0-9]{{1,3}})-([0-9]{{1,3}})"
             "(?![0-9])", score_terms),
            ("(?<=[0-9] \\()([0-9]{1,2})-([0-9]{1,2})(?=\\))", score_terms)]),
        guarded(no_thai_digit, [
            ("([0-9]+(?:\\.[0-9]+)?) ?(?:–|-) ?(?=[0-9])", ["Num2Cardinal($1)", "$1:ถึง"])]),
    ])
    r.comment("A score after ชนะ, แพ้, เสมอ and its opponent's name (ไทยชนะเวียดนาม 3-1)")
    r.add_merged(prefix="", branches=[
        (f"((?:{'|'.join(SCORE_WORDS)})[^0-9.\\n]{{1,90}}? )([0-9]{{1,3}})-([0-9]{{1,3}})(?![0-9])",
         ["$1", "Num2Cardinal($2)", "$3:ต่อ", "Num2Cardinal($3)"]),
    ])
    thai_digit = "(?:" + "|".join(chr(0x0E50 + d) for d in range(10)) + ")"
    r.comment("""
Times and dates in Thai digits, and numbers: the digits written as themselves, so that a text is
searched for them only where the byte they share with the vowel and tone marks stands""")
    r.add_merged(prefix=f"(?={thai_digit})", branches=[
        (f"(?<![0-9]|{thai_digit})({thai_digit}{{1,2}})[:.](?:๐๐|({thai_digit}{{2}}))(?: ?น\\.)?"
         f"(?!{thai_digit})",
         ["LocalNum2Cardinal($1)", "$1:นาฬิกา", "LocalNum2Cardinal($2)", "$2:นาที"]),
        (f"(?<![0-9]|{thai_digit})({thai_digit}{{1,2}})/({thai_digit}{{1,2}})/({thai_digit}{{4}})"
         f"(?!{thai_digit})",
         ["LocalNum2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "LocalNum2Cardinal($3)"]),
        (f"({thai_digit}+)", ["LocalNum2Cardinal($1)"]),
    ])
    r.comment("Numbers written in Arabic-Indic digits, read by their value as Thai numbers")
    r.add_merged(prefix="", branches=[(f"({digit_run(ARABIC_DIGITS)})", ["LocalNum2Cardinal($1)"])])
    units = UNITS + CURRENCIES
    unit = "(" + trie_pattern([u[0] for u in units]) + ")(?![A-Za-z])"
    money = currency_pattern(CURRENCIES, THAI)
    other_currencies = [c for c in CURRENCIES if c[0] != "฿"]
    other_money = currency_pattern(other_currencies, THAI)
    scale = f"({'|'.join(SCALES)})"
    r.comment("""
Mixed numbers (1 3/4); amounts with their currency before or after them, a scale word between
(5 ล้าน $); amounts with their unit; numbers in ASCII digits (every digit read where no notation
holds it: 1,5); the typographic minus sign; the digits written against a code's capitals (TG123)
one by one""")
    lead = f"(?=[0-9]|-[0-9]|−[0-9]|{currency_ahead(other_currencies)}|[A-Z]{{1,3}}[0-9])"
    r.add_merged(prefix=small_code_guard(other_currencies) + lead, branches=[
        guarded(f"(?=[0-9]++ [0-9]{{1,2}}{SLASH})", [
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-]){BO}{unit}",
             ["Num2Cardinal($1)", "Num2Fraction($2)", "$3:map:unit"]),
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-])", ["Num2Cardinal($1)", "Num2Fraction($2)"])]),
        factored(AF, ["Num2Cardinal($1)"], [
            (f"{BO}{scale}{BO}({money})(?![A-Za-z])", ["$1", "$2:map:unit"]),
            (f"{BO}{unit}", ["$1:map:unit"]),
            (END, [])]),
        ("([0-9]+)", ["Num2Cardinal($1)"]),
        (f"({other_money}){BO}{AF}{BO}{scale}", ["Num2Cardinal($2)", "$3", "$1:map:unit"]),
        (f"({other_money}){BO}{AF}", ["Num2Cardinal($2)", "$1:map:unit"]),
        ("(?<![A-Za-z0-9])((?:(?=[A-Z]).){1,3})([0-9]{2,5})(?![0-9])",
         ["$1", "$1: ", "Num2Digits($2)"]),
    ])
    r.comment("""
Amounts in baht with ฿ before them, with their satang or a scale word (฿5 ล้าน: ห้าล้านบาท): the
sign written as itself, so that a text is searched for it only where it stands""")
    r.add_merged(prefix="", branches=[
        (f"฿{BO}([0-9]{{1,3}}(?:,[0-9]{{3}})+|[0-9]+)\\.(?:00|([0-9]{{2}})){END}",
         ["Num2Cardinal($1)", "$1:บาท", "Num2Cardinal($2)", "$2:สตางค์"]),
        (f"(฿){BO}{AF}{BO}{scale}", ["Num2Cardinal($2)", "$3", "$1:map:unit"]),
        (f"(฿){BO}{AF}", ["Num2Cardinal($2)", "$1:map:unit"]),
    ])
    r.comment("""
Roman numerals after ที่ as numbers (ศตวรรษที่ XXI), after a ruler's name as its ordinal
(Elizabeth II: Elizabeth ที่สอง), after another word as a number. Each rule is searched for at the
first letters of its numerals alone: X and V, and I""")
    roman_end = "(?![A-Za-z0-9])"
    for roman, regnal, named in ROMAN_SETS:
        r.add_merged(prefix="", branches=[
            (f"(?={roman}{roman_end})(?<=ที่ |ที่)({roman}){roman_end}", ["Roman2Cardinal($1)"]),
            (f"(?={named}{roman_end}){after_name(REGNAL_NAMES)}({named}){roman_end}",
             ["Roman2Ordinal($1)"]),
            (f"(?<=[a-z] )({regnal}){roman_end}", ["Roman2Cardinal($1)"]),
        ])
    r.comment("""
The vulgar fraction characters, a whole number before them, and the Roman numeral characters;
each set in a rule of its own, looked for only where its lead byte stands""")
    for vulgar, roman in ((VULGAR_LATIN1, []),
                          (VULGAR_FORMS, [(f"({ROMAN_CHARACTER_RUN})", ["Roman2Cardinal($1)"])])):
        r.add_merged(prefix="", branches=[
            (f"(?<![0-9])([0-9]+) ?({vulgar})", ["Num2Cardinal($1)", "Num2Fraction($2)"]),
            (f"({vulgar})", ["Num2Fraction($1)"])] + roman)
    r.comment("Time zones (GMT+7: GMT บวกเจ็ด)")
    r.add_merged(prefix="", branches=[
        (TIME_ZONE, ["$1", "$2: ", "$2:map:sign", "Num2Cardinal($3)", "Num2Cardinal($4)",
                     "$4:นาที"])])
    r.comment("The signs between numbers (7 × 6 = 42: เจ็ดคูณหกเท่ากับสี่สิบสอง), each in a rule of its own")
    for branch in signs_between_numbers(["×", "÷", "=", "\\+", "−"], ["$1:map:sign"]):
        r.add_merged(prefix="", branches=[branch])
    r.add_merged(prefix="", branches=[(added_time(), ["$1:map:sign"])])
    r.comment("""
Abbreviations that end in a dot, read as words. A match begins at the first dot, the letters
before it staying as written and the rest of the word following them (พ.ศ.: พ + ุทธศักราช), so
that a text is searched at its dots alone""")
    branches = [("(?<=พ)(\\.)ศ\\.", ["$1:ุทธศักราช"]), ("(?<=ค)(\\.)ศ\\.", ["$1:ริสต์ศักราช"])]
    for letters, second, rest in MONTH_ABBREVIATIONS:
        branches.append((f"(?<={letters})(\\.){second}\\.", [f"$1:{rest}"]))
    for letter, rest in (("จ", "ังหวัด"), ("อ", "ำเภอ"), ("ต", "ำบล"), ("ถ", "นน"), ("ซ", "อย")):
        branches.append((f"(?<=(?<![^ \\n(]){letter})(\\.)", [f"$1:{rest}"]))
    r.add_merged(prefix="(?=\\.)", branches=branches)
    r.comment("Titles and names written short before a name, read as their words (ดร. สมชาย)")
    r.add_merged(prefix="", branches=[
        (f"(?<![^ \\n(])({trie_pattern([t for t, _ in TITLES])})\\.", ["$1:map:title"])])
    return r


def month_keys(m):
    """A month's number as written: with or without a leading zero, in ASCII or Thai digits."""
    ascii_keys = [str(m)] + ([f"0{m}"] if m < 10 else [])
    return ascii_keys + ["".join(chr(0x0E50 + int(c)) for c in k) for k in ascii_keys]


@say_as.adding("thai")
def text():
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself; the hours of the twelve-hour "
         "clock, before noon and after, on the clock of twenty-four hours", []),
        ("month", [f"{key}|||{MONTHS[m - 1]}" for m in range(1, 13) for key in month_keys(m)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS + CURRENCIES]),
        ("sign", [f"{key}|||{words}" for key, words in SIGNS]),
        ("title", [f"{key}|||{words}" for key, words in TITLES]),
        ("hour_am", clock_hours(0)),
        ("hour_pm", clock_hours(12)),
    ])


# The hours from zero to twenty-three in words
HOURS_24 = ["ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่", "ห้า", "หก", "เจ็ด", "แปด", "เก้า", "สิบ",
            "สิบเอ็ด", "สิบสอง", "สิบสาม", "สิบสี่", "สิบห้า", "สิบหก", "สิบเจ็ด", "สิบแปด",
            "สิบเก้า", "ยี่สิบ", "ยี่สิบเอ็ด", "ยี่สิบสอง", "ยี่สิบสาม"]


def clock_hours(offset):
    """Each hour of the twelve-hour clock, with and without its leading zero, before noon (offset
    0: twelve is zero) or after (offset 12: twelve is twelve), on the clock of twenty-four hours."""
    entries = []
    for h in range(1, 13):
        words = HOURS_24[(h % 12) + offset]
        entries += [f"{k}|||{words}" for k in ([str(h), f"0{h}"] if h < 10 else [str(h)])]
    return entries
