#pragma once
// Packaging commands of ridewatch-update: make a signing key pair, sign a package. The
// secret key lives only in a file readable by its owner, never on a command line.

#include <QString>

// Writes the Base64 secret key to secretKeyFile (mode 0600, never over an existing file)
// and prints the Base64 public key, the value of update_public_key. Returns an exit status.
int KeygenCommand(const QString& secretKeyFile);

// Prints the lines of an [update] description for the package: size, sha256 and the Base64
// Ed25519 signature made with the key in secretKeyFile. Returns an exit status.
int SignCommand(const QString& package, const QString& secretKeyFile);
