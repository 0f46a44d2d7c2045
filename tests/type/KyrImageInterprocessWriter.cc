// The writing side of the interprocess image test: renders the 4 × 2 gradient image into its
// interprocess form, prints the form's text as one line, and keeps the image (and so its
// shared surface) until its standard input closes. Ends with 0, or 1 when it had no form.

#include "tests/type/KyrImageTestSupport.h"

#include <cstdio>
#include <cstdlib>

int main() {
  kyrtest::HeldImage image(kyrtest::makeBgraImage(kyrtest::gradientPixels(), 4, 2));
  char *text = KyrImage_getInterprocessString(image);
  if (!text || !strcmp(text, "null"))
    return 1;
  printf("%s\n", text);
  fflush(stdout);
  free(text);
  while (getchar() != EOF) {
  }
  return 0;
}
