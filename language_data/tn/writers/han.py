"""What the writers of the Chinese and Japanese rule sources share: the layout of a source with
sections of their own beside [general] (the say-as classes, the Chinese number words), rules with
the numbers they keep, and the pieces of patterns that several rules and languages use."""
from . import Rules

# Number shapes. A whole number with an optional fraction after a point (two groups: the number
# and its fraction with the point); a whole number grouped by commas in threes (one group); the
# end of such a group, where no digit and no further group follows.
DEC = "([0-9]+(\\.[0-9]+)?)"
GROUPED = "([0-9]{1,3}(?:,[0-9]{3})+)"
GROUPED_END = "(?![0-9]|,[0-9])"
INT = "([0-9]+)"

# The marks that join the two bounds of a range, and how the rules name them: the set itself,
# each mark as a pattern, and the marks of a chain in a lookbehind. The full-width tilde, the en
# dash and the full-width hyphen come to the rules as a tilde and hyphens (the character pass
# makes them ASCII).
RANGE_MARKS = ["-", "~", "〜", "—"]
RANGE = "&&set:rangemark&&"
ANY_RANGE_MARK = "(?:-|~|—|〜)"
WIDE_MARKS = "—|〜"
WIDE_RANGE_MARK = "(?:" + WIDE_MARKS + ")"

# A colon, ASCII or full width; percent signs; degrees Celsius.
COLON = "(?::|：)"
PERCENT = "(?:%|％)"
CELSIUS = "(?:℃|°C)"


class Section(Rules):
    """An ini section: its comments and its keys in the order written. Rules keep the number they
    are given, so that a rule's rank among equal matches (the smaller number first) and the key
    another source lays over it stay as they are when rules are added between them."""

    def __init__(self, title, key="general"):
        super().__init__()
        self.title = title
        self.key = key

    def add(self, number, pattern, terms):
        self.n = number
        self.lines.append(f"{self.key}{number} = {pattern}|||{terms}")

    def value(self, name, value):
        self.lines.append(f"{name} = {value}")

    def names(self, names):
        """The entries of a [map] or [set] section: each name, its items after the rules."""
        for name in names:
            self.lines.append(f"{name} =")


def source(header, sections, entries=()):
    """The text of a rule source: the header (comments and the [Tn] section), each section after
    a blank line, then the items of the maps and sets, each list after its "@@map name" or
    "@@set name" line. `entries` is a list of (kind, name, items)."""
    lines = header.rstrip("\n").split("\n")
    for section in sections:
        lines += ["", f"[{section.title}]"] + section.lines
    if entries:
        lines.append("")
    for kind, name, items in entries:
        lines.append(f"@@{kind} {name}")
        lines += list(items)
    return "\n".join(lines) + "\n"
