#pragma once

namespace pelomar {

// The steps of a show transfer to the backup, as the backup link reports them.
enum class FileTransferStatus {
    preparing,
    couldNotConnect,
    connected,
    authenticated,
    transferStarted,
    transferComplete,
    transferFailed
};

}  // namespace pelomar
