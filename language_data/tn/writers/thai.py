"""Writes thai.tnrules."""
from . import BO, Rules, source, trie_pattern
from .southeast import (DURATION, ISO_DATE, PROPER, REGNAL, ROMAN, ROMAN_CHARACTERS, SLASH, TIME_ZONE,
                        VULGAR_PATTERN, currency_map, currency_pattern)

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
UNITS = [("%", "เปอร์เซ็นต์"), ("°C", "องศาเซลเซียส"), ("℃", "องศาเซลเซียส"), ("°", "องศา"),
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


def rules():
    r = Rules()
    r.comment("""
Codes after รหัส digit by digit; a house number with its slash (99/1: เก้าสิบเก้าทับหนึ่ง); a day
and a month after วันที่; fractions (2/3: เศษสองส่วนสาม) and mixed numbers; dates in ISO's
order and with points; durations (2:03:04: สองชั่วโมงสามนาทีสี่วินาที), a time with seconds
before น.; a score after ชนะ, แพ้, เสมอ, its opponent's name between, and one in brackets
after it (สองต่อศูนย์)""")
    score_terms = ["Num2Cardinal($1)", "$2:ต่อ", "Num2Cardinal($2)"]
    iso_terms = ["Num2Cardinal($3)", "$2: ", "$2:map:month", "$1: ", "Num2Cardinal($1)"]
    r.add_merged(prefix="(?<![0-9])(?=[0-9-])", branches=[
        ("(?<=รหัสไปรษณีย์ |รหัสไปรษณีย์|รหัส |รหัส)([0-9]{3,})(?![0-9]|[.,][0-9])",
         ["Num2Digits($1)"]),
        ("(?<=เลขที่ |เลขที่)([0-9]+)/([0-9]+)(?![0-9])",
         ["Num2Cardinal($1)", "$2:ทับ", "Num2Cardinal($2)"]),
        ("(?<=วันที่ |วันที่)(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])(?![0-9/])",
         ["Num2Cardinal($1)", "$2: ", "$2:map:month"]),
        (f"([0-9]+) ({PROPER})(?![0-9/-])", ["Num2Cardinal($1)", "Num2Fraction($2)"]),
        (f"(-?[0-9]+{SLASH}[0-9]+)(?![0-9/-])", ["Num2Fraction($1)"]),
        (ISO_DATE, iso_terms),
        ("(3[01]|[12][0-9]|0?[1-9])\\.(1[0-2]|0?[1-9])\\.([0-9]{4})(?![0-9]|[.,][0-9])",
         ["Num2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "Num2Cardinal($3)"]),
        (f"([01]?[0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) ?น\\.",
         ["Num2Cardinal($1)", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที", "Num2Cardinal($3)",
          "$3:วินาที"]),
        (DURATION, ["Num2Cardinal($1)", "$1:ชั่วโมง", "Num2Cardinal($2)", "$2:นาที",
                    "Num2Cardinal($3)", "$3:วินาที"]),
        (f"(?<={'|'.join(w + ' ' for w in SCORE_WORDS)})([0-9]{{1,3}})-([0-9]{{1,3}})(?![0-9])",
         score_terms),
        ("(?<=[0-9] \\()([0-9]{1,2})-([0-9]{1,2})(?=\\))", score_terms),
    ])
    r.add_merged(prefix="", branches=[
        (f"((?:{'|'.join(SCORE_WORDS)})[^0-9.\\n]{{1,90}}? )([0-9]{{1,3}})-([0-9]{{1,3}})(?![0-9])",
         ["$1", "Num2Cardinal($2)", "$3:ต่อ", "Num2Cardinal($3)"]),
    ])
    time = "(?:([01]?[0-9]|2[0-3])[:.](?:00|([0-5][0-9])))(?: ?น\\.)?"
    time_terms = ["Num2Cardinal($1)", "$1:นาฬิกา", "Num2Cardinal($2)", "$2:นาที"]
    r.comment("""
Telephone numbers digit by digit; times of day, with their น. (its dot is no sentence's end),
and a range of two; dates written with slashes; ranges of numbers with ถึง""")
    r.add_merged(prefix=f"(?<![0-9]|{THAI_DIGIT})(?=[0-9+]|{THAI_DIGIT})", branches=[
        ("(\\+) ?(66[ -]?[0-9]{1,2}[ -]?[0-9]{3,4}[ -]?[0-9]{4})(?![0-9])",
         ["$1:บวก ", "Num2Digits($2)"]),
        ("(0[0-9]{1,2}-[0-9]{3,4}-[0-9]{4})(?![0-9])", ["Num2Digits($1)"]),
        ("(0[0-9]{1,2} [0-9]{3,4} [0-9]{4})(?![0-9])", ["Num2Digits($1)"]),
        (f"{time} ?(?:–|-) ?(?:([01]?[0-9]|2[0-3])[:.](?:00|([0-5][0-9])))(?: ?น\\.)?(?![0-9])",
         time_terms + ["$3:ถึง", "Num2Cardinal($3)", "$3:นาฬิกา", "Num2Cardinal($4)", "$4:นาที"]),
        (f"{time}(?![0-9])", time_terms),
        ("([0-9]{1,2}) ?น\\.", ["Num2Cardinal($1)", "$1:นาฬิกา"]),
        (f"((?:{THAI_DIGIT}){{1,2}})[:.](?:๐๐|((?:{THAI_DIGIT}){{2}}))(?: ?น\\.)?(?!{THAI_DIGIT})",
         ["LocalNum2Cardinal($1)", "$1:นาฬิกา", "LocalNum2Cardinal($2)", "$2:นาที"]),
        (f"((?:{THAI_DIGIT}){{1,2}})/((?:{THAI_DIGIT}){{1,2}})/((?:{THAI_DIGIT}){{4}})"
         f"(?!{THAI_DIGIT})",
         ["LocalNum2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "LocalNum2Cardinal($3)"]),
        ("(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])/([0-9]{4})(?![0-9])",
         ["Num2Cardinal($1)", "$2: ", "$2:map:month", "$3: ", "Num2Cardinal($3)"]),
        (f"({'[0-9]+'}(?:\\.[0-9]+)?) ?(?:–|-) ?(?=[0-9])", ["Num2Cardinal($1)", "$1:ถึง"]),
    ])
    unit = "(" + trie_pattern([u[0] for u in UNITS + CURRENCIES]) + ")(?![A-Za-z])"
    money = currency_pattern(CURRENCIES)
    scale = f"({'|'.join(SCALES)})"
    r.comment("""
Amounts with their currency before or after them, a scale word between (฿5 ล้าน: ห้าล้านบาท),
baht with their satang; amounts with their unit; numbers in ASCII digits (every digit read where
no notation holds it: 1,5) and in Thai digits; the typographic minus sign""")
    r.add_merged(prefix=f"(?=[0-9]|-[0-9]|−[0-9]|{money}|\\xE0\\xB9[\\x90-\\x99])", branches=[
        (f"฿{BO}([0-9]{{1,3}}(?:,[0-9]{{3}})+|[0-9]+)\\.(?:00|([0-9]{{2}})){END}",
         ["Num2Cardinal($1)", "$1:บาท", "Num2Cardinal($2)", "$2:สตางค์"]),
        (f"({money}){BO}{AF}{BO}{scale}", ["Num2Cardinal($2)", "$3", "$1:map:unit"]),
        (f"({money}){BO}{AF}", ["Num2Cardinal($2)", "$1:map:unit"]),
        (f"{AF}{BO}{scale}{BO}({money})(?![A-Za-z])", ["Num2Cardinal($1)", "$2", "$3:map:unit"]),
        (f"{AF}{BO}{unit}", ["Num2Cardinal($1)", "$2:map:unit"]),
        (f"{AF}{END}", ["Num2Cardinal($1)"]),
        ("([0-9]+)", ["Num2Cardinal($1)"]),
        (f"((?:{THAI_DIGIT})+)", ["LocalNum2Cardinal($1)"]),
    ])
    r.comment("""
Roman numerals: after ที่ as numbers (ศตวรรษที่ XXI), after a name as its ordinal (Elizabeth II:
Elizabeth ที่สอง), and the Roman numeral characters; the vulgar fraction characters, a whole
number before them; the digits written against a code's capitals (TG123) one by one; time zones (GMT+7: GMT บวกเจ็ด); the signs between numbers (7 × 6 = 42:
เจ็ดคูณหกเท่ากับสี่สิบสอง)""")
    r.add_merged(prefix="", branches=[
        (f"(?<=ที่ |ที่)({ROMAN}|{ROMAN_CHARACTERS})(?![A-Za-z0-9])", ["Roman2Cardinal($1)"]),
        (f"(?<=[a-z] )({REGNAL})(?![A-Za-z0-9])", ["Roman2Ordinal($1)"]),
        (f"({ROMAN_CHARACTERS})", ["Roman2Cardinal($1)"]),
        (f"(?<![0-9])([0-9]+) ?({VULGAR_PATTERN})", ["Num2Cardinal($1)", "Num2Fraction($2)"]),
        ("(?<![A-Za-z0-9])([A-Z]{1,3})([0-9]{2,5})(?![0-9])", ["$1", "$1: ", "Num2Digits($2)"]),
        (f"({VULGAR_PATTERN})", ["Num2Fraction($1)"]),
        (TIME_ZONE, ["$1", "$2: ", "$2:map:sign", "Num2Cardinal($3)", "Num2Cardinal($4)",
                     "$4:นาที"]),
        ("(?<=[0-9]|[0-9] )(×|÷|=|\\+|−)(?= ?[0-9])", ["$1:map:sign"]),
    ])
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
    return r


def month_keys(m):
    """A month's number as written: with or without a leading zero, in ASCII or Thai digits."""
    ascii_keys = [str(m)] + ([f"0{m}"] if m < 10 else [])
    return ascii_keys + ["".join(chr(0x0E50 + int(c)) for c in k) for k in ascii_keys]


def text():
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself", []),
        ("month", [f"{key}|||{MONTHS[m - 1]}" for m in range(1, 13) for key in month_keys(m)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS + CURRENCIES]),
        ("sign", [f"{key}|||{words}" for key, words in SIGNS]),
    ])
