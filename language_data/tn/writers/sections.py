"""A rule source written section by section, for writers whose [map] and [set] sections name
their maps and sets in an order of their own (grouped under comments) and write their entries in
another."""


from . import merge


class Source:
    def __init__(self, header):
        self.header = header.rstrip("\n")
        self.declared = {"map": [], "set": []}
        self.rule_lines = []
        self.entry_lines = []
        self.written = {"map": [], "set": []}
        self.numbers = set()

    def declare(self, title, listing):
        """Names of maps or sets, one a line, with comment lines ("; ...") among them."""
        for line in listing.strip("\n").split("\n"):
            self.declared[title].append(line if line.startswith(";") else line + " =")

    def comment(self, text):
        for line in text.strip("\n").split("\n"):
            self.rule_lines.append("; " + line if line else ";")

    def rule(self, number, pattern, terms):
        if number in self.numbers:
            raise ValueError(f"two rules numbered {number}")
        self.numbers.add(number)
        self.rule_lines.append(f"general{number} = {pattern}|||{terms}")

    def merged(self, number, branches, prefix="", suffix=""):
        """One rule of several branches (see merge in __init__.py)."""
        self.rule(number, *merge(branches, prefix, suffix))

    def entries(self, title, name, lines):
        self.written[title].append(name)
        self.entry_lines.append(f"@@{title} {name}")
        self.entry_lines += list(lines)

    def blank(self):
        self.entry_lines.append("")

    def text(self):
        for title in ("map", "set"):
            names = sorted(line[:-2] for line in self.declared[title] if not line.startswith(";"))
            if names != sorted(self.written[title]):
                raise ValueError(f"the {title}s declared are not the {title}s written")
        lines = [self.header]
        for title in ("map", "set"):
            if self.declared[title]:
                lines += ["", f"[{title}]"] + self.declared[title]
        lines += ["", "[general]"] + self.rule_lines + [""] + self.entry_lines
        return "\n".join(lines) + "\n"
