// Compiles the URL library (header-only use) into this program once.
#include <boost/url/src.hpp>
