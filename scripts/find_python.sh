# Sourced by the wheel scripts. find_python X.Y prints the newest installed CPython X.Y:
# pyenv's (these machines have 3.10 to 3.13 there), else one on the PATH.
find_python() {
    local version=$1 candidate
    for candidate in $(ls -d "$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")/versions/$version".* 2>/dev/null |
                       sort -V -r); do
        [[ $candidate =~ /$version\.[0-9]+$ && -x $candidate/bin/python ]] && { echo "$candidate/bin/python"; return; }
    done
    command -v "python$version" || return 1
}
