#pragma once
// Packaging commands of ridewatch-update: make a signing key pair, sign a package. The
// secret key lives only in a file readable by its owner, never on a command line.

#include <QString>

// Writes the Base64 secret key to secretKeyFile (mode 0600, never over an existing file)
// and prints the Base64 public key, the value of update_public_key. Returns an exit status.
int KeygenCommand(const QString& secretKeyFile);

// Prints the complete signed update description (ridewatch.inf) for the package, to be
// served at hostPath on the web service host: version, file, size, sha256 and the Base64
// Ed25519 signature of those four, made with the key in secretKeyFile. Returns an exit status.
int SignCommand(const QString& package, const QString& version, const QString& hostPath,
                const QString& secretKeyFile);
