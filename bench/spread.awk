# "NAME VALUE" lines -> one line "NAME MIN MEDIAN MAX COUNT" per name, in the order the
# names first appear: the min / median / max the bench scripts report.
{ v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
END {
  for (i = 1; i <= k; i++) {
    m = split(substr(v[order[i]], 2), a, " ")
    for (x = 1; x <= m; x++) for (y = x + 1; y <= m; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
    med = m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    printf "%s %s %s %s %d\n", order[i], a[1], med, a[m], m
  }
}
