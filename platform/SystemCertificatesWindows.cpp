/*
 * Copies each certificate of the Windows "ROOT" system store into a byte vector of its own, so the
 * result outlives the store handle, which is closed before returning.
 */
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include "platform/SystemCertificates.h"

namespace platform {

std::vector<std::vector<uint8_t>> SystemRootCertificates() {
    std::vector<std::vector<uint8_t>> found;
    // A store that cannot be opened gives an empty list, the same answer as on Linux.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return found;
    PCCERT_CONTEXT certificate = nullptr;
    // Passing the previous context back lets the enumeration free it, and the loop ends when null
    // comes back after the last one.
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        // Only entries with X.509 ASN.1 encoding and some bytes are kept; any other entry is
        // skipped.
        if ((certificate->dwCertEncodingType & X509_ASN_ENCODING) != 0 &&
            certificate->pbCertEncoded != nullptr && certificate->cbCertEncoded > 0)
            found.emplace_back(certificate->pbCertEncoded,
                               certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
    CertCloseStore(store, 0);
    return found;
}

}  // namespace platform
