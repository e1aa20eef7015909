"""Writes spanish.tnrules."""
from . import B, BO, CLOCK_H_END, added_time, before, capitalised, code_branch, merge, periods
from . import romance_more
from . import say_as
from . import twelve_hour
from .romance import (DAY, ISO_DATE, MONTH_NUMBER, NOT_AFTER_DEGREES, ONE, RANGE_BEHIND, UNIT_END,
                      Rules, after_plus, amount, cap, comments, era, letter, millions, months,
                      roman, run_to, source, units)

FILE = "spanish.tnrules"

HEADER = """\
# Spanish text normalisation: money, percentages, ordinals, dates, times of day, scores and ranges,
# telephone numbers, units, numbers with thousands dots or blanks (a space, a no-break space, a thin
# space or a narrow no-break space) and decimal commas, and the symbols read out in running text.
# The signs of money and percentages are glued to the number or after a blank. A count agrees with
# its noun: "un" and "veintiún" before a masculine one, "una", "veintiuna" and "doscientas" before
# a feminine one. Everything goes through [general], where at one place the longest match wins and,
# for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

LETTER = letter(["á", "é", "í", "ó", "ú", "ñ", "ü"])
MONTHS = ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
          "octubre", "noviembre", "diciembre"]
# Centuries: ordinals to the tenth, cardinals after.
CENTURIES = ["primero", "segundo", "tercero", "cuarto", "quinto", "sexto", "séptimo", "octavo",
             "noveno", "décimo", "once", "doce", "trece", "catorce", "quince", "dieciséis",
             "diecisiete", "dieciocho", "diecinueve", "veinte", "veintiuno", "veintidós"]
SHORT_ORDINALS = [("1", "primer"), ("3", "tercer")]
SYMBOLS = [("&", "y"), ("@", "arroba")]
SCALES = ["mil", "millón", "millones", "billón", "billones"]
# The articles after which a number with a degree sign is an ordinal (el 2° piso).
ORDINAL_ARTICLES = ["el", "la", "del", "al", "los", "las"]
ERAS = [("a", "antes de Cristo"), ("d", "después de Cristo")]

# (unit as written, the noun after one, the noun after any other number); the feminine ones are in
# UNITS_FEMININE too.
UNITS = [
    ("km", "kilómetro", "kilómetros"), ("m", "metro", "metros"),
    ("cm", "centímetro", "centímetros"), ("mm", "milímetro", "milímetros"),
    ("kg", "kilogramo", "kilogramos"), ("g", "gramo", "gramos"), ("mg", "miligramo", "miligramos"),
    ("t", "tonelada", "toneladas"), ("l", "litro", "litros"), ("L", "litro", "litros"),
    ("ml", "mililitro", "mililitros"), ("mL", "mililitro", "mililitros"),
    ("cl", "centilitro", "centilitros"), ("m²", "metro cuadrado", "metros cuadrados"),
    ("km²", "kilómetro cuadrado", "kilómetros cuadrados"),
    ("cm²", "centímetro cuadrado", "centímetros cuadrados"), ("m³", "metro cúbico", "metros cúbicos"),
    ("cm³", "centímetro cúbico", "centímetros cúbicos"), ("ha", "hectárea", "hectáreas"),
    ("km/h", "kilómetro por hora", "kilómetros por hora"),
    ("m/s", "metro por segundo", "metros por segundo"),
    ("°C", "grado centígrado", "grados centígrados"), ("°F", "grado Fahrenheit", "grados Fahrenheit"),
    ("°", "grado", "grados"), ("h", "hora", "horas"), ("min", "minuto", "minutos"),
    ("s", "segundo", "segundos"), ("kW", "kilovatio", "kilovatios"),
    ("kWh", "kilovatio hora", "kilovatios hora"), ("MW", "megavatio", "megavatios"),
    ("W", "vatio", "vatios"), ("V", "voltio", "voltios"), ("GB", "gigabyte", "gigabytes"),
    ("MB", "megabyte", "megabytes"), ("EUR", "euro", "euros"), ("USD", "dólar", "dólares"),
    ("TB", "terabyte", "terabytes"), ("mAh", "miliamperio hora", "miliamperios hora"),
    ("mph", "milla por hora", "millas por hora"), ("μm", "micrómetro", "micrómetros"),
    ("µm", "micrómetro", "micrómetros"), ("μg", "microgramo", "microgramos"),
    ("µg", "microgramo", "microgramos"), ("GBP", "libra", "libras"),
    ("CHF", "franco suizo", "francos suizos"), ("BRL", "real", "reales"), ("JPY", "yen", "yenes"),
    ("MXN", "peso mexicano", "pesos mexicanos"),
    # (the units of feet, pounds, ounces and yards)
    ("ft", "pie", "pies"), ("lb", "libra", "libras"), ("lbs", "libra", "libras"),
    ("oz", "onza", "onzas"), ("yd", "yarda", "yardas"),
]
UNITS_FEMININE = ["t", "ha", "h", "mph", "GBP", "lb", "lbs", "oz", "yd"]
# The first letters of the units, and of the signs, for the look ahead of the unit rule.
UNIT_FIRST = "(?:[kmcgtlLhsWVMGEUTBCJfoy]|°|μ|µ)"

# Nouns that are feminine beside those of the usual endings, and nouns of those endings that are
# not; words after a number that are no noun it counts.
FEMININE_NOUNS = ["vez", "veces", "mujer", "mujeres", "flor", "flores", "noche", "noches", "mano",
                  "manos", "foto", "fotos", "moto", "motos", "tarde", "tardes", "calle", "calles",
                  "clase", "clases", "parte", "partes", "llave", "llaves", "fuente", "fuentes",
                  "torre", "torres", "imagen", "imágenes", "razón", "razones", "ley", "leyes",
                  "luz", "luces", "voz", "voces", "red", "redes", "pared", "paredes", "piel",
                  "nube", "nubes", "serie", "series", "especie", "especies", "base", "bases",
                  "fase", "fases", "frase", "frases", "muerte", "muertes"]
NOT_FEMININE = ["día", "días", "mapa", "mapas", "idioma", "idiomas", "clima", "climas", "planeta",
                "planetas", "poeta", "poetas", "atleta", "atletas", "diploma", "diplomas",
                "síntoma", "síntomas", "aroma", "aromas", "cometa", "cometas", "fantasma",
                "fantasmas", "pijama", "pijamas", "panorama", "panoramas", "enigma", "enigmas",
                "mediodía", "mediodías", "tranvía", "tranvías", "sofá", "sofás", "papá", "papás",
                # words in -a that are no noun (de 1 a 30: de uno a treinta)
                "a", "para", "contra", "hacia", "ya", "nada", "ahora", "fuera", "nunca", "cada",
                "era"]
FEMININE_ENDINGS = ["a", "as", "ión", "iones", "dad", "dades", "tad", "tades", "tud", "tudes",
                    "umbre", "umbres", "sis"]
NOT_FEMININE_ENDINGS = ["ema", "emas", "grama", "gramas", "ista", "istas"]
NOT_NOUNS = ["de", "del", "y", "e", "o", "u", "a", "al", "en", "por", "para", "con", "sin", "que",
             "más", "menos", "entre", "sobre", "hasta", "desde", "es", "son", "era", "eran", "fue",
             "fueron", "ha", "han", "se", "no", "ni", "como", "cuando", "la", "el", "los", "las",
             "lo", "le", "les", "me", "te", "nos", "si", "sí", "pero", "durante", "tras", "contra",
             "hacia", "según", "x"]

# The part of the day of each hour of the twelve-hour clock, before noon and after: (first hour,
# last hour, words)
PERIODS_AM = [(12, 12, "de la noche"), (1, 5, "de la madrugada"), (6, 11, "de la mañana")]
PERIODS_PM = [(12, 12, "del mediodía"), (1, 7, "de la tarde"), (8, 11, "de la noche")]

# Money: each currency's sign, its words for one and for more, whether the sign also stands after
# the amount, and the rows of amount and cents that it reads, in the order of its rules.
CENT, CENTS = "céntimo", "céntimos"
EURO_ROWS = [("one", ""), ("one", "01"), ("one", "nn"), ("millions", "01"), ("millions", "nn"),
             ("millions", ""), ("amount", "01"), ("amount", "nn"), ("amount", ""),
             ("fraction", "")]
CURRENCIES = [("€", "euro", "euros", True, EURO_ROWS)]

# The other currencies, the scale words and the rest of the kinds of numbers (romance_more.py).
MORE = romance_more.Words(
    count="Num2CardinalQuantity", count_f="Num2Cardinal.f", one="un", one_f="una", and_="y",
    cents_and="con", of="de", half="medio", half_f="media", minus="menos", plus="más",
    currencies={
        "USD": ("un dólar", "dólares", False, "un centavo", "centavos"),
        "EUR": ("un euro", "euros", False, "un céntimo", "céntimos"),
        "GBP": ("una libra", "libras", True, "un penique", "peniques"),
        "JPY": ("un yen", "yenes", False, None, None),
        "CHF": ("un franco suizo", "francos suizos", False, "un céntimo", "céntimos"),
        "BRL": ("un real", "reales", False, "un centavo", "centavos"),
        "MXN": ("un peso mexicano", "pesos mexicanos", False, "un centavo", "centavos"),
        "CNY": ("un yuan", "yuanes", False, None, None),
    },
    scales=[("mil millones", "mil millones", "mil millones", True),
            ("millones|millón|mill\\.|mill|mln\\.?", "millón", "millones", True),
            ("billones|billón", "billón", "billones", True), ("mil", None, "mil", False)],
    millions="millones",
    not_names=["Hay", "En", "El", "La", "Los", "Las", "Un", "Una", "De", "Del", "Al", "Y", "A", "Con", "Por", "Para", "Es", "Son", "Fue", "Era", "Que", "Se", "No", "Su", "Sus", "Lo", "Le", "Les", "Mi", "Tu", "Yo", "Desde", "Hasta", "Entre", "Sobre", "Como", "Cuando", "Pero", "Si", "Ya", "Muy", "Más", "Este", "Esta", "Ese", "Esa", "Ver", "Parte"],
    half_nouns_f=["hora", "docena", "taza", "botella", "cucharada", "cucharadita", "libra", "jornada", "vuelta", "pensión", "pizza", "ración"],
    half_nouns=["kilo", "litro", "metro", "vaso", "pollo", "día", "año", "mes", "siglo", "minuto", "segundo", "millón", "punto", "paquete"],
    regnal_ordinal_to=10,
    female_regnal=["Isabel", "Juana", "María", "Urraca", "Berenguela", "Leonor", "Catalina",
                   "Blanca", "Petronila", "Victoria", "Ana", "Cristina", "Margarita", "Beatriz",
                   "María Cristina", "Isabel María"],
    roman_nouns=[cap(n) for n in ["capítulo", "tomo", "volumen", "libro", "parte", "acto",
                                  "título", "fascículo", "lección", "tema"]],
    date_words=capitalised(["el", "del", "al", "día", "hasta el", "desde el"]),
    date_of="de",
    time_words=capitalised(["a las", "las", "a la", "la", "de las", "desde las", "hasta las",
                            "sobre las", "hacia las"]),
    time_terms=(f"(?<![0-9.,])([01]?[0-9]|2[0-3])\\.(?:00({BO}h(?![A-Za-z]))?|([0-5][0-9])"
                f"(?:{BO}h(?![A-Za-z]))?)(?![0-9]|[:.,][0-9])",
                ["Num2Cardinal.f($1)", "$2: horas", "$3: y ", "Num2Cardinal($3)"]),
    hour=("una hora", "horas"), minute=("un minuto", "minutos"), second=("un segundo", "segundos"),
    ordinal_marks=["ro", "do", "to", "mo", "vo", "no"], ordinal_marks_f=["ra", "da", "ta", "ma",
                                                                         "va", "na"],
    signs=[("×", "por"), ("÷", "entre"), ("=", "igual a")],
    abbreviations=[("[Nn]\\.º|[Nn]\\.°|[Nn]º|[Nn]úm\\.|[Nn]ro\\.", "número"), ("[Pp]ág\\.", "página"),
                   ("[Pp]ágs\\.", "páginas"), ("Tel\\.|Tfno\\.|Telf\\.", "teléfono"),
                   ("C/", "calle"), ("[Cc]\\.[Pp]\\.", "código postal"),
                   ("[Cc]ap\\.", "capítulo"), ("[Aa]rt\\.", "artículo"), ("[Ff]ig\\.", "figura"),
                   ("p\\.", "página"), ("pp\\.", "páginas"), ("[Tt]ab\\.", "tabla"),
                   ("[Vv]ol\\.", "volumen")],
    name_abbreviations=[("D\\.ª|Dña\\.", "doña"), ("D\\.", "don"), ("Av\\.|Avda\\.", "avenida"),
                        ("Sr\\.", "señor"), ("Sra\\.", "señora"), ("Dr\\.", "doctor"),
                        ("Dra\\.", "doctora"), ("Sta\\.", "santa"), ("Sto\\.", "santo"),
                        ("Pza\\.", "plaza"), ("C/", "calle")],
    word_abbreviations=[
        ("aprox\\.", "aproximadamente", True), ("Aprox\\.", "Aproximadamente", True),
        ("etc\\.", "etcétera", True), ("p\\. ej\\.|p\\.ej\\.", "por ejemplo", False),
        ("ej\\.", "ejemplo", False), ("Ej\\.", "Ejemplo", False), ("tel\\.", "teléfono", False),
        ("Ud\\.", "usted", True), ("Uds\\.", "ustedes", True), ("Vd\\.", "usted", True),
        ("Vds\\.", "ustedes", True), ("dcha\\.", "derecha", True),
        ("izq\\.|izqda\\.|izda\\.", "izquierda", True), ("sr\\.", "señor", False),
        ("sra\\.", "señora", False), ("srta\\.", "señorita", False), ("dr\\.", "doctor", False),
        ("dra\\.", "doctora", False), ("cf\\.|cfr\\.", "compárese", False),
        ("Cf\\.|Cfr\\.", "Compárese", False), ("vs\\.", "contra", False)],
    permille="por mil",
    signs_read=["=", "\\+"],
    unit_space=True,
    x_times=True,
    unit_letters="".join(sorted(u[0] for u in UNITS if len(u[0]) == 1)),
)


def money(sign, one, many, after, kind, cents):
    number = {"one": "&&set:one&&", "millions": "&&set:millions&&", "amount": "&&set:amount&&",
              "fraction": "(&&set:amount&&,[0-9]+)"}[kind]
    number += {"": "", "01": ",01", "nn": ",([0-9]{2})"}[cents]
    if after:
        pattern = f"(?|{sign}{BO}{number}(?![0-9])|{run_to(sign)}{number}{BO}{sign})"
    else:
        pattern = f"{sign}{BO}{number}(?![0-9])"
    if kind == "one":
        terms = f"Num2CardinalQuantity($1)+ {one}"
    elif kind == "millions":
        terms = f"Num2Cardinal($1)+ de {many}"
    elif kind == "amount":
        terms = f"Num2CardinalQuantity($1)+ {many}"
    else:
        terms = f"Num2Cardinal($1)+ {many}"
    if cents == "01":
        terms += f" con un {CENT}"
    elif cents == "nn":
        terms += f" con +Num2CardinalQuantity($2)+ {CENTS}"
    return pattern, terms


def not_word(words):
    """Not one of the words, as a whole word."""
    return f"(?!{words}(?!{LETTER}))"


def rules():
    r = Rules()
    r.comment("""
Money, the euro's sign after the amount or before it (both forms of a rule number their groups
alike), the dollar's before it: one euro and one cent agree in number, a count before its noun
takes its short form (veintiún euros), cents are read as cents, whole millions take "de" before
the currency (un millón de euros), any other fraction is read as a number""")
    n = 0
    for sign, one, many, after, rows in CURRENCIES:
        for kind, cents in rows:
            n += 1
            r.add(n, *money(sign, one, many, after, kind, cents))
    r.comment("Percentages")
    r.add(15, f"{run_to('%')}(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ por ciento")
    r.comment("""
A count before "mil" or a scale noun written out takes its short form (veintiún millones, un
millón)""")
    r.add(16, f"{run_to('(?:mil|bil)')}&&set:amount&&{B}({'|'.join(SCALES)})(?![0-9A-Za-z])",
          "Num2CardinalQuantity($1)+ +$2")
    r.comment("The typographic minus is read as the word")
    r.add(17, "−", "menos")
    r.comment("Before Christ and after Christ, whose dots would otherwise end a sentence (44 a. C.)")
    for i, (short, words) in enumerate(ERAS):
        r.add(21 + i, *era(short, words))
    r.comment("""
Ordinals: masculine written 1.º or 1º (primer and tercer before a noun), feminine 1.ª or 1ª,
shortened before a noun 1.er, 3.er;
a degree sign after el, la, del, al is an ordinal too (el 2° piso); centuries in Roman numerals""")
    # (before a noun, primero and tercero are shortened, alone or ending a compound: 1.º piso,
    # 21.º puesto; a number of thousands keeps its points: 1.000.º)
    ordinal = "([0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)\\.?"
    noun = f"(?={B}{not_word('&&set:not_noun&&')}{LETTER})"
    r.add(20, f"{ordinal}º{noun}|{ordinal}º|{ordinal}ª",
          "Num2Ordinal.apoc($1)+Num2Ordinal($3)+Num2Ordinal.f($4)")
    r.add(24, "(?<![0-9])([13])\\.?er(?![A-Za-z])", "$1:map:short_ordinal")
    articles = "|".join(cap(a) + " " for a in ORDINAL_ARTICLES)
    r.add(25, f"(?<={articles})([0-9]{{1,3}})\\.?°{NOT_AFTER_DEGREES}", "Num2Ordinal($1)")
    r.add(26, f"(?<![A-Za-z])({cap('siglos?')}){B}(&&map:century&&)(?![A-Za-z])",
          "$1+ +$2:map:century")
    r.comment("""
Dates: 31/01/2027, 31-01-2027, 31.01.2027 and 2027-01-31 are "treinta y uno de enero de dos mil
veintisiete\"""")
    r.add(27, "(?<![0-9./-])&&set:day&&([/.-])&&set:month_number&&\\2([0-9]{4})(?![0-9])",
          "Num2Cardinal($1)+ de +$3:map:month+ de +Num2Cardinal($4)")
    r.add(28, ISO_DATE, "Num2Cardinal($3)+ de +$2:map:month+ de +Num2Cardinal($1)")
    r.comment("""
Times of day: the hour is feminine (la una, las veintiuna); o'clock is the hour alone, or with
"horas" when "h" follows""")
    hour = f"{BO}h(?![A-Za-z])"
    r.add(30, f"(?<![0-9:.,])([01]?[0-9]|2[0-4]):00(?![0-9]|[:.,][0-9]|{hour})",
          "Num2Cardinal.f($1)")
    r.add(31, f"(?<![0-9:.,])([01]?[0-9]|2[0-4]):00{hour}", "Num2Cardinal.f($1)+ horas")
    r.add(32, f"(?<![0-9:.,])([01]?[0-9]|2[0-3]):([0-5][0-9])(?:{hour})?(?![0-9]|[:.,][0-9])",
          "Num2Cardinal.f($1)+ y +Num2Cardinal($2)")
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p. m.): the hour, then the part of the day it falls in
(siete de la tarde, doce del mediodía); a point that may end the sentence stays. Hours and minutes
parted by "h": a time of day after the words that ask an hour (a las 19h30), else hours and
minutes (dura 1h30)""")
    r.add(44, *merge(twelve_hour(lambda half, dot: [
        "Num2Cardinal.f($1)", "$2: y ", "Num2Cardinal($2)", f"$1:map:period_{half}", f"${dot}:."])))
    minutes = f"h(?:00|([0-5][0-9])){CLOCK_H_END}(?![0-9A-Za-z])"
    r.add(45, *merge([
        (f"{before(MORE.time_words)}(?<![0-9:.,])([01]?[0-9]|2[0-3]){minutes}",
         ["Num2Cardinal.f($1)", "$2: y ", "Num2Cardinal($2)"]),
        (f"(?<![0-9:.,])(1){minutes}", ["$1:una hora", "$2: y ", "Num2Cardinal($2)",
                                          "$2: minutos"]),
        (f"(?<![0-9:.,])([0-9]{{1,2}}){minutes}", ["Num2Cardinal.f($1)", "$1: horas", "$2: y ",
                                                   "Num2Cardinal($2)", "$2: minutos"]),
    ]))
    r.comment("A decade written with an s is no seconds (los 80s: los ochenta)")
    r.add(46, *romance_more.decade_rule(capitalised(["los", "años", "década de los"])))
    r.comment('Scores and ranges: 2-0 and 8-17 are read with "a"')
    r.add(33, f"(?<=[0-9]|[0-9]h){RANGE_BEHIND}-(?=[0-9]{{1,4}}(?:[.:][0-9]{{2,3}})*h?(?:,[0-9]+)?"
          "(?![0-9]|[-/][0-9]|[A-Za-z]))", "a")
    r.comment("""
Telephone numbers are read digit by digit: nine digits from 6 to 9 in groups (612 345 678, 912 34
56 78), a number after +, and any number that starts with 0""")
    r.add(34, f"(?<![0-9A-Za-z.,+])([6-9][0-9]{{2}}(?:{B}[0-9]{{3}}{B}[0-9]{{3}}|(?:{B}[0-9]{{2}})"
          "{3}))(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.add(35, *after_plus("más"))
    r.add(36, "(?<![0-9A-Za-z.,])(0[0-9]{2,})(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.comment('Heights and lengths in metres and centimetres: 1,80 m is "un metro ochenta"')
    r.add(37, f"(?<![0-9.,])1,([0-9]{{2}}){BO}m{UNIT_END}", "un metro +Num2Cardinal($1)")
    r.add(38, f"(?<![0-9.,])([2-9]),([0-9]{{2}}){BO}m{UNIT_END}",
          "Num2Cardinal($1)+ metros +Num2Cardinal($2)")
    r.comment("A count before its noun: feminine before a feminine noun, shortened before any other")
    ends_in_one = "(?<=1)(?<!11)"
    feminine = (f"(?:&&set:feminine_noun&&(?!{LETTER})|{LETTER}++(?<="
                + "|".join(FEMININE_ENDINGS) + ")(?<!" + "|".join(NOT_FEMININE_ENDINGS) + "))")
    r.add(39, f"(?:(?<![0-9])(?=-?(?:[0-9]*+{ends_in_one}(?![0-9.,])|[0-9.]{{3}}|[0-9]{{1,3}}{B}"
          f"[0-9]))&&set:amount&&(?={B}{not_word('&&set:not_feminine&&')}{feminine})"
          f"|(?<![0-9])(?=-?(?:[0-9.]|{B}(?=[0-9]))*+{ends_in_one}{B}{LETTER})&&set:amount&&"
          f"{ends_in_one}(?={B}{not_word('&&set:not_noun&&')}{LETTER}))",
          "Num2Cardinal.f($1)+Num2CardinalQuantity($4)")
    r.blank()
    r.comment("Plain numbers: negative, with thousands dots or blanks, decimal, whole")
    r.add(40, "(?<![0-9A-Za-z])-([0-9]+(,[0-9]+)?)", "menos +Num2Cardinal($1)")
    r.add(41, "(?<![0-9.,])([0-9]{1,3}(\\.[0-9]{3})+(,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    r.add(43, f"(?<![0-9.,])([0-9]{{1,3}}({B}[0-9]{{3}})+(,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    r.add(42, *romance_more.plain_number_rule(MORE, "([0-9]+(?:,[0-9]+)?)"))
    r.comment("Symbols between words")
    r.add(50, "&&map:symbol&&", "$1:map:symbol")
    r.add(51, "\\+", "más")
    r.comment("The plus of added time takes the minute's mark with it (90'+3)")
    r.add(54, added_time(), "más")
    r.add(52, "=", "igual a")
    r.add(53, "#([0-9]+)", "número +Num2Cardinal($1)")
    r.comment("""
Units and currencies written as letters: one is "un" or "una" with the singular; a count before a
masculine noun takes its short form (veintiún kilómetros), before a feminine one the feminine
(veintiuna toneladas); a fraction takes the plural""")
    unit_look = f"{UNIT_FIRST}(?:[a-zA-Z/]|²|³){{0,3}}(?![a-zA-Z]|[\\xC3-\\xC5])"
    r.comment("""
Telephone numbers of nine digits in the groups of landlines (93 456 78 90) or with hyphens or
points (600-123-456), digit by digit""")
    r.add(29, f"(?<![0-9A-Za-z.,+])([89][0-9](?:{B}|[-.])[0-9]{{3}}(?:{B}|[-.])[0-9]{{2}}"
          f"(?:{B}|[-.])[0-9]{{2}}|[6-9][0-9]{{2}}(?:-[0-9]{{3}}-[0-9]{{3}}|\\.[0-9]{{3}}\\.[0-9]{{3}}"
          "|(?:-[0-9]{2}){3}))(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.add(60, f"{run_to(unit_look)}"
          f"(?:&&set:one&&{BO}(&&set:unit_feminine&&)|&&set:one&&{BO}(&&map:unit_one&&)"
          f"|&&set:amount&&{BO}(&&set:unit_feminine&&)|&&set:amount&&{BO}(&&map:unit&&)"
          f"|(&&set:amount&&,[0-9]+){BO}(&&map:unit&&)){UNIT_END}",
          "Num2Cardinal.f($1)+$2:map:unit_one+Num2CardinalQuantity($4)+$5:map:unit_one"
          "+Num2Cardinal.f($7)+$8:map:unit+Num2CardinalQuantity($10)+$11:map:unit"
          "+Num2Cardinal($13)+$15:map:unit")
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add(99, *merge([code_branch("guion", "barra", after=[
        "[nN]\\.º ", "[nN]º ", "[nN]úmero ", "[nN]úm\\. ", "expediente ", "[fF]actura ",
        "[pP]edido "])]))
    romance_more.rules(r, MORE, 100)
    return r


@say_as.adding("spanish")
def text():
    maps = ["symbol"] + comments("""
Month names by number; ordinals shortened before a noun (primer, tercer); centuries in Roman
numerals""") + ["month", "short_ordinal", "century"] + comments("""
Units and currencies written as letters: the noun after any number but one, and one with it""") + [
        "unit", "unit_one"] + comments("""
The part of the day that an hour of the twelve-hour clock falls in, before noon and after""") + [
        "period_am", "period_pm"]
    sets = comments("""
Patterns that a rule takes in as one group each (&&set:NAME&&): a number as Spanish writes it (its
fraction left out), with its minus sign; the number one; a whole number of millions""") + [
        "amount", "one", "millions", "; A date's day and month", "day", "month_number"] + comments("""
Units whose noun is feminine; nouns that are feminine beside those of the usual endings (-a,
-ción, -dad, ...), and nouns in those endings that are not; words after a number that are no
noun it counts""") + ["unit_feminine", "feminine_noun", "not_feminine", "not_noun"]
    map_entries = {
        "symbol": [f"{k}|||{w}" for k, w in SYMBOLS],
        "month": months(MONTHS),
        "short_ordinal": [f"{k}|||{w}" for k, w in SHORT_ORDINALS],
        "century": roman(CENTURIES),
        "unit": units(UNITS, 2, " "),
        "unit_one": units(UNITS, 1, " "),
        "period_am": periods(PERIODS_AM),
        "period_pm": periods(PERIODS_PM),
    }
    set_entries = {
        "amount": [amount()],
        "one": [ONE],
        "millions": [millions()],
        "day": [DAY],
        "month_number": [MONTH_NUMBER],
        "unit_feminine": UNITS_FEMININE,
        "feminine_noun": FEMININE_NOUNS,
        "not_feminine": NOT_FEMININE,
        "not_noun": NOT_NOUNS,
    }
    currency = romance_more.currency_maps(MORE)
    currency.update(romance_more.abbreviation_maps(MORE))
    maps += ["; The words of each way of writing a currency: after one, after more, one cent, more "
             "cents; abbreviations before a number and before a name"] + list(currency)
    map_entries.update(currency)
    return source(HEADER, maps, sets, rules(), map_entries, set_entries)
