// Asio's compiled parts, built once for the whole program (BOOST_ASIO_SEPARATE_COMPILATION):
// every other file of this library sees only their declarations.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
