// A program that only carries the panel's resources, for the resource test to read them from. It
// asks for administrator rights as the panel does, so it is read, never started.
int main() {
    return 0;
}
